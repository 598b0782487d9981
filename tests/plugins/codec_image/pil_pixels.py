# Writes the RGBA pixels python's imaging library reads from each file to <out>/<n>.rgba and prints
# "<n> <width> <height> <how>", or "<n> -" when it cannot read the file or reads it unlike the PNG
# rules (16-bit samples with a key colour). <how> for a PNG: "exact", or "+"-joined "wide" (16-bit
# samples, which it cuts to their high byte where others round) and "key" (a transparent key colour
# on grey or RGB, which it leaves opaque).
import sys
from PIL import Image

out = sys.argv[1]
for n, path in enumerate(sys.argv[2:]):
    try:
        with Image.open(path) as image:
            if image.mode in ("I", "I;16", "I;16B", "F"):
                print(n, "-")
                continue
            how = "exact"
            if image.format == "PNG":
                header = open(path, "rb").read(26)
                flags = []
                if header[24] == 16:
                    flags.append("wide")
                if image.mode in ("L", "RGB") and "transparency" in image.info:
                    flags.append("key")
                if flags == ["wide", "key"]:
                    # It also leaves such colours off from the key's; nothing to compare against.
                    print(n, "-")
                    continue
                how = "+".join(flags) or how
            rgba = image.convert("RGBA")
            open(f"{out}/{n}.rgba", "wb").write(rgba.tobytes())
            print(n, rgba.width, rgba.height, how)
    except Exception:
        print(n, "-")
