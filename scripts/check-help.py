#!/usr/bin/env python3
"""Checks the help articles and their indexes under app/resources/help/<lang>/.

The help window jumps to a heading by its ordinal, counted by a line scanner, while Qt counts the
heading blocks its Markdown importer makes; any Markdown the two read differently (Setext headings,
"~~~" fences, "#" lines in quotes, lists or indented, raw HTML) shifts every later jump. So this
checks the Markdown the help is allowed to use, the front matter, the catalogue's table and every
link. Fast and without Qt, for use while writing.

    scripts/check-help.py                      every language, every article, the three indexes
    scripts/check-help.py --lang ru            one language
    scripts/check-help.py --allow-missing      articles and indexes not written yet are no error
    scripts/check-help.py FILE.md ...          only these files (links still checked by the table)

Exit status 0 when nothing was found, 1 otherwise; one "path:line: message" per finding.
"""

import argparse
import datetime
import os
import re
import sys

LANGS = ("en", "ru", "es")
KEYS = ("title", "slug", "type", "applies_to", "modes", "status", "related", "updated")
TYPES = ("concept", "task", "reference")
KINDS = ("all", "text", "markdown", "csv", "tsv", "log", "epub", "fb2", "rtf", "pdf", "html",
         "image", "svg", "c", "cpp", "go", "javascript", "python")
MODES = ("Normal", "LargeText", "HugeSlice")
SLUG_RE = re.compile(r"^[0-9]{2}-[a-z0-9-]+/[a-z0-9-]+$")
ANCHOR_RE = re.compile(r"^[a-z0-9]+(-[a-z0-9]+)*$")

# Section folder -> section title per language.
SECTIONS = {
    "00": ("Getting started", "Начало работы", "Primeros pasos"),
    "10": ("Editing text", "Редактирование текста", "Edición de texto"),
    "20": ("Find and replace", "Поиск и замена", "Buscar y reemplazar"),
    "30": ("Files, encodings, saving", "Файлы, кодировки, сохранение",
           "Archivos, codificaciones, guardado"),
    "40": ("Large files", "Большие файлы", "Archivos grandes"),
    "50": ("Syntax and language intelligence", "Синтаксис и анализ кода",
           "Sintaxis e inteligencia del lenguaje"),
    "60": ("Working with formats", "Работа с форматами", "Trabajo con formatos"),
    "70": ("Version control (Git)", "Контроль версий (Git)", "Control de versiones (Git)"),
    "80": ("Personalization", "Персонализация", "Personalización"),
    "90": ("Plugins and extensibility", "Подключаемые модули и расширяемость",
           "Complementos y extensibilidad"),
    "99": ("Reference", "Справочник", "Referencia"),
}

# The "Section map" heading of each index.
SECTION_MAP = ("Section map", "Карта разделов", "Mapa de secciones")

# slug, type, anchors, then per language (en, ru, es): (contents title, article title); the article
# title is the front matter "title".
ARTICLES = [
    ("00-getting-started/what-is-qel", "concept", (),
     ("What is Qel", "What is Qel"), ("Что такое Qel", "Что такое Qel"),
     ("Qué es Qel", "Qué es Qel")),
    ("00-getting-started/interface-overview", "concept", (),
     ("Interface overview", "Interface overview"), ("Обзор интерфейса", "Обзор интерфейса"),
     ("Vista general de la interfaz", "Vista general de la interfaz")),
    ("00-getting-started/opening-files", "task", (),
     ("Opening files and folders", "Opening files and folders"),
     ("Открытие файлов и папок", "Открытие файлов и папок"),
     ("Abrir archivos y carpetas", "Abrir archivos y carpetas")),
    ("00-getting-started/projects", "task", (),
     ("Projects", "Projects"), ("Проекты", "Проекты"), ("Proyectos", "Proyectos")),
    ("10-editing/caret-and-selection", "task", (),
     ("Caret, selection, navigation", "Caret, selection, navigation"),
     ("Курсор, выделение, навигация", "Курсор, выделение, навигация"),
     ("Cursor, selección, navegación", "Cursor, selección, navegación")),
    ("10-editing/multi-caret", "task", (),
     ("Multiple carets and column selection", "Multiple carets and column selection"),
     ("Несколько курсоров и выделение столбцом", "Несколько курсоров и выделение столбцом"),
     ("Varios cursores y selección de columnas", "Varios cursores y selección de columnas")),
    ("10-editing/indent-brackets-folding", "task", (),
     ("Indentation, brackets, folding", "Indentation, brackets, folding"),
     ("Отступы, скобки, сворачивание", "Отступы, скобки, сворачивание"),
     ("Sangría, corchetes, plegado", "Sangría, corchetes, plegado")),
    ("10-editing/word-wrap", "task", (),
     ("Word wrap", "Word wrap"), ("Перенос строк", "Перенос строк"),
     ("Ajuste de línea", "Ajuste de línea")),
    ("20-search/find-replace", "task", (),
     ("Find and replace", "Find and replace"), ("Поиск и замена", "Поиск и замена"),
     ("Buscar y reemplazar", "Buscar y reemplazar")),
    ("20-search/find-in-files", "task", (),
     ("Find in files", "Find in files"), ("Поиск в файлах", "Поиск в файлах"),
     ("Buscar en archivos", "Buscar en archivos")),
    ("30-files/encoding-eol", "task", (),
     ("Encodings and line endings", "Encodings and Line Endings"),
     ("Кодировки и концы строк", "Кодировки и концы строк"),
     ("Codificaciones y finales de línea", "Codificaciones y finales de línea")),
    ("30-files/saving", "concept", (),
     ("Saving files", "Saving Files"), ("Сохранение файлов", "Сохранение файлов"),
     ("Guardar archivos", "Guardar archivos")),
    ("30-files/unsaved-changes-external-changes", "task",
     ("changed-meanwhile", "external-changes"),
     ("Unsaved changes, autosave and external changes",
      "Unsaved Changes, Autosave and External Changes"),
     ("Несохранённые изменения, автосохранение и внешние изменения",
      "Несохранённые изменения, автосохранение и внешние изменения"),
     ("Cambios sin guardar, autoguardado y cambios externos",
      "Cambios sin guardar, autoguardado y cambios externos")),
    ("30-files/recent-files", "task", (),
     ("Recent files", "Recent Files"), ("Недавние файлы", "Недавние файлы"),
     ("Archivos recientes", "Archivos recientes")),
    ("40-large-files/large-files", "concept", ("disabled-features",),
     ("How Qel works with large files", "How Qel Works with Large Files"),
     ("Как Qel работает с большими файлами", "Как Qel работает с большими файлами"),
     ("Cómo trabaja Qel con archivos grandes", "Cómo trabaja Qel con archivos grandes")),
    ("50-language/syntax-highlighting", "task", (),
     ("Syntax highlighting", "Syntax Highlighting"),
     ("Подсветка синтаксиса", "Подсветка синтаксиса"),
     ("Resaltado de sintaxis", "Resaltado de sintaxis")),
    ("50-language/lsp", "task", (),
     ("LSP: C/C++ diagnostics", "LSP — C/C++ Diagnostics"),
     ("LSP: диагностика C/C++", "LSP — диагностика C/C++"),
     ("LSP: diagnósticos de C/C++", "LSP — diagnósticos de C/C++")),
    ("60-formats/csv", "task", (),
     ("CSV/TSV: table mode", "CSV/TSV — Table Mode"),
     ("CSV/TSV: табличный режим", "CSV/TSV — табличный режим"),
     ("CSV/TSV: modo tabla", "CSV/TSV — modo tabla")),
    ("60-formats/html", "task", (),
     ("HTML", "HTML"), ("HTML", "HTML"), ("HTML", "HTML")),
    ("60-formats/markdown", "task", (),
     ("Markdown and preview", "Markdown and Preview"),
     ("Markdown и предпросмотр", "Markdown и предпросмотр"),
     ("Markdown y vista previa", "Markdown y vista previa")),
    ("60-formats/books", "task", (),
     ("Books: EPUB / FB2 / RTF", "Books — EPUB / FB2 / RTF"),
     ("Книги: EPUB / FB2 / RTF", "Книги — EPUB / FB2 / RTF"),
     ("Libros: EPUB / FB2 / RTF", "Libros — EPUB / FB2 / RTF")),
    ("60-formats/pdf", "task", (),
     ("PDF: viewing", "PDF Viewer"), ("PDF: просмотр", "Просмотр PDF"),
     ("PDF: visualización", "Visor de PDF")),
    ("60-formats/rich-text", "task", (),
     ("Rich text and export", "Rich Text and Export"),
     ("Форматированный текст и экспорт", "Форматированный текст и экспорт"),
     ("Texto enriquecido y exportación", "Texto enriquecido y exportación")),
    ("60-formats/images", "task", (),
     ("Viewing images", "Image Viewer"), ("Просмотр изображений", "Просмотрщик изображений"),
     ("Ver imágenes", "Visor de imágenes")),
    ("70-git/overview", "task", (),
     ("Version control: overview", "Version Control (Git) — Overview"),
     ("Контроль версий: обзор", "Контроль версий (Git) — обзор"),
     ("Control de versiones: vista general", "Control de versiones (Git) — vista general")),
    ("80-personalize/themes", "task", (),
     ("Themes and appearance", "Themes and appearance"),
     ("Темы и внешний вид", "Темы и внешний вид"), ("Temas y apariencia", "Temas y apariencia")),
    ("80-personalize/fonts", "task", (),
     ("Fonts", "Fonts"), ("Шрифты", "Шрифты"), ("Fuentes", "Fuentes")),
    ("80-personalize/zoom", "task", (),
     ("Zoom", "Zoom"), ("Масштаб", "Масштаб"), ("Zoom", "Zoom")),
    ("80-personalize/settings", "reference", (),
     ("Settings: section map", "Settings — section map"),
     ("Настройки: карта разделов", "Настройки — карта разделов"),
     ("Configuración: mapa de secciones", "Configuración — mapa de secciones")),
    ("90-plugins/plugins-panel", "task", (),
     ('The "Plugins" panel', 'The "Plugins" panel'),
     ("Панель «Подключаемые модули»", "Панель «Подключаемые модули»"),
     ("El panel «Complementos»", "El panel «Complementos»")),
    ("90-plugins/sdk", "task", (),
     ("SDK: writing a format plugin", "SDK — writing a format plugin"),
     ("SDK: как написать модуль формата", "SDK — как написать модуль формата"),
     ("SDK: escribir un complemento de formato", "SDK — escribir un complemento de formato")),
    ("99-reference/shortcuts", "reference", (),
     ("Keyboard shortcuts", "Keyboard shortcuts"), ("Сочетания клавиш", "Сочетания клавиш"),
     ("Atajos de teclado", "Atajos de teclado")),
    ("99-reference/commands", "reference", (),
     ("Palette commands", "Palette commands"), ("Команды палитры", "Команды палитры"),
     ("Comandos de la paleta", "Comandos de la paleta")),
    ("99-reference/glossary", "reference", (),
     ("Glossary", "Glossary of terms"), ("Глоссарий", "Глоссарий терминов"),
     ("Glosario", "Glosario de términos")),
    ("99-reference/legal", "reference", (),
     ("License and privacy", "License and privacy"),
     ("Лицензия и конфиденциальность", "Лицензия и конфиденциальность"),
     ("Licencia y privacidad", "Licencia y privacidad")),
    ("99-reference/troubleshooting", "reference", (),
     ("Troubleshooting", "Troubleshooting and limitations"),
     ("Устранение неполадок", "Устранение неполадок и ограничения"),
     ("Solución de problemas", "Solución de problemas y limitaciones")),
]
BY_SLUG = {a[0]: a for a in ARTICLES}


def contents_title(slug, lang):
    return BY_SLUG[slug][3 + LANGS.index(lang)][0]


def article_title(slug, lang):
    return BY_SLUG[slug][3 + LANGS.index(lang)][1]


class Report:
    def __init__(self):
        self.count = 0

    def __call__(self, path, line, message):
        self.count += 1
        where = f"{path}:{line}" if line else path
        print(f"{where}: {message}")


def strip_code_spans(line):
    """The line with every code span replaced by spaces of the same length."""
    return re.sub(r"(`+)(.+?)\1", lambda m: " " * len(m.group(0)), line)


def clean_path(path):
    """A file path cleaned as the catalogue does: "." goes, ".." eats the segment before it."""
    out = []
    for part in path.replace("\\", "/").split("/"):
        if part in ("", "."):
            continue
        if part == ".." and out and out[-1] != "..":
            out.pop()
        else:
            out.append(part)
    return "/".join(out)


def resolve(current_slug, href):
    """("article", slug, anchor), ("contents", "", anchor), ("external", href, "") or None."""
    m = re.match(r"^([A-Za-z][A-Za-z0-9+.-]*):", href)
    if m:
        return ("external", href, "") if m.group(1).lower() in ("http", "https", "mailto") else None
    if href.startswith("/"):
        return None
    path, _, anchor = href.partition("#")
    if anchor and (len(anchor) > 64 or not ANCHOR_RE.match(anchor)):
        return None
    if not path:
        return ("article", current_slug, anchor)
    combined = path if not current_slug else current_slug.split("/")[0] + "/" + path
    cleaned = clean_path(combined)
    if cleaned == "README.md":
        return ("contents", "", anchor)
    if cleaned.endswith(".md") and SLUG_RE.match(cleaned[:-3]):
        return ("article", cleaned[:-3], anchor)
    return None


def check_links(path, lineno, line, current_slug, report):
    """Every inline link of a line (code spans already blanked) must reach a page and anchor."""
    for m in re.finditer(r"\[([^\]]*)\]\(([^)]*)\)", line):
        href = m.group(2)
        if href != href.strip() or " " in href:
            report(path, lineno, f"link target with spaces or a title: ({href})")
            continue
        target = resolve(current_slug, href)
        if target is None:
            report(path, lineno, f"link does not resolve: ({href})")
        elif target[0] == "external":
            report(path, lineno, f"articles link only to articles and the contents: ({href})")
        elif target[0] == "contents":
            if target[2]:
                report(path, lineno, f"the contents page has no anchors: ({href})")
        elif target[0] == "article":
            slug, anchor = target[1], target[2]
            if slug not in BY_SLUG:
                report(path, lineno, f"link to an article that does not exist: ({href})")
            elif anchor and anchor not in BY_SLUG[slug][2]:
                report(path, lineno, f"link to an anchor that {slug} does not have: ({href})")
            elif not href.split("#")[0] and not anchor:
                report(path, lineno, "empty link target")


CONTAINER_RE = re.compile(r"^(?:[ \t]+|>[ \t]?|(?:[-*+]|[0-9]+[.)])[ \t]+)")
HEADING_START_RE = re.compile(r"^#{1,6}(?:[ \t]|$)")


def check_body(path, body, first_line, current_slug, report, anchors_found):
    """The Markdown rules of a body (or of an index); returns nothing, reports findings."""
    in_fence = False
    fence_line = 0
    prev = ""
    prev_kind = "blank"
    for offset, line in enumerate(body.split("\n")):
        lineno = first_line + offset
        if line.startswith("```"):
            if not re.match(r"^```[A-Za-z0-9+-]*$", line):
                report(path, lineno, "a fence line is \"```\" and an optional language tag only")
            in_fence = not in_fence
            fence_line = lineno
            prev, prev_kind = line, "fence"
            continue
        if in_fence:
            continue
        if re.match(r"^[ \t]+```", line):
            report(path, lineno, "indented fence: fences start in the first column")
        if re.match(r"^[ \t]*~~~", line):
            report(path, lineno, "\"~~~\" fence: use \"```\"")
        if re.match(r"^ *\t", line):
            report(path, lineno, "line indented with a tab (an indented code block)")
        # "#" lines inside quotes, list items or indentation: Qt may make headings of them.
        rest, inner = line, False
        while True:
            m = CONTAINER_RE.match(rest)
            if not m or not m.group(0):
                break
            rest, inner = rest[m.end():], True
        if inner and HEADING_START_RE.match(rest):
            report(path, lineno, "\"#\" line inside a quote, a list item or indented")
        if re.match(r"^#{1,6}(\t|[ \t]*$)", line):
            report(path, lineno, "heading without text or with a tab after the \"#\"")
        is_heading = bool(re.match(r"^#{1,6} ", line)) and len(line) > line.index(" ")
        if re.match(r"^ {0,3}(=+|-+)[ \t]*$", line) and prev_kind == "text":
            report(path, lineno, "Setext heading (a line underlined): use \"#\" headings, and a "
                                 "blank line before a rule")
        visible = strip_code_spans(line)
        if "`" in visible:
            report(path, lineno, "unpaired backtick")
        if "![" in visible:
            report(path, lineno, "image: the help shows no images")
        if "<" in visible:
            report(path, lineno, "\"<\" outside a code span (raw HTML or an autolink)")
        if re.search(r"(https?://|www\.|mailto:)|[A-Za-z0-9._%+-]+@[A-Za-z0-9-]+\.[A-Za-z]", visible):
            report(path, lineno, "address outside a code span: Qt makes a link of it")
        if re.match(r"^ {0,3}\[[^\]]+\]:", visible):
            report(path, lineno, "reference definition: write links inline")
        m = re.search(r"\s*\{#([^}]+)\}\s*$", line) if is_heading else None
        if m:
            anchor = m.group(1)
            if len(anchor) > 64 or not ANCHOR_RE.match(anchor):
                report(path, lineno, f"anchor {{#{anchor}}} breaks the anchor rule")
            if anchor in anchors_found:
                report(path, lineno, f"anchor {{#{anchor}}} given twice")
            anchors_found.append(anchor)
            visible = visible[:m.start()]
        if "{#" in visible:
            report(path, lineno, "anchor marker that is not at the end of a heading line")
        check_links(path, lineno, visible, current_slug, report)
        prev = line
        prev_kind = "blank" if not line.strip() else ("heading" if is_heading else "text")
    if in_fence:
        report(path, fence_line, "fence never closed")


def read_text(path, report):
    try:
        data = open(path, "rb").read()
    except OSError as e:
        report(path, 0, f"cannot read: {e.strerror}")
        return None
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError as e:
        report(path, 0, f"not UTF-8 (byte {e.start})")
        return None
    if text.startswith("\ufeff"):
        report(path, 1, "byte-order mark")
    if "\r" in text:
        report(path, text[:text.index("\r")].count("\n") + 1, "carriage return: LF line ends only")
    if text and not text.endswith("\n"):
        report(path, text.count("\n") + 1, "no LF at the end of the file")
    return text


def parse_list(value):
    return [item.strip() for item in value[1:-1].split(",") if item.strip()]


def check_article(path, lang, slug, report):
    text = read_text(path, report)
    if text is None:
        return
    row = BY_SLUG.get(slug)
    if row is None:
        report(path, 0, f"{slug} is not an article of the catalogue")
        return
    if not text.startswith("---\n"):
        report(path, 1, "no front matter: the file starts with a \"---\" line")
        return
    end = text.find("\n---\n", 3)
    if end < 0:
        report(path, 1, "front matter never closed by a \"---\" line")
        return
    block = text[4:end].split("\n") if end > 3 else []
    fields = {}
    keys = []
    for i, line in enumerate(block):
        lineno = i + 2
        m = re.match(r"^([a-z_]+): (.*)$", line)
        if not m:
            report(path, lineno, f"front matter line is not \"key: value\": {line!r}")
            continue
        keys.append(m.group(1))
        fields[m.group(1)] = m.group(2).strip()
        if m.group(2) != m.group(2).strip():
            report(path, lineno, f"white space around the value of {m.group(1)}")
    if tuple(keys) != KEYS:
        report(path, 2, "front matter keys must be, in this order: " + ", ".join(KEYS)
               + " (found: " + ", ".join(keys) + ")")
    want_title = article_title(slug, lang)
    if fields.get("title") != want_title:
        report(path, 2, f"title is {fields.get('title')!r}, the catalogue's is {want_title!r}")
    if fields.get("slug") != slug:
        report(path, 3, f"slug is {fields.get('slug')!r}, the path gives {slug!r}")
    if fields.get("type") != row[1]:
        report(path, 4, f"type is {fields.get('type')!r}, the catalogue's is {row[1]!r}")
    for key, allowed, may_be_empty in (("applies_to", KINDS, False), ("modes", MODES, False),
                                       ("related", tuple(BY_SLUG), True)):
        value = fields.get(key)
        if value is None:
            continue
        lineno = 2 + KEYS.index(key)
        if not (value.startswith("[") and value.endswith("]")):
            report(path, lineno, f"{key} is a list written [a, b]")
            continue
        items = parse_list(value)
        if not items and not may_be_empty:
            report(path, lineno, f"{key} is empty")
        for item in items:
            if item not in allowed:
                report(path, lineno, f"{key}: unknown item {item!r}")
        if key == "related" and slug in items:
            report(path, lineno, "related names the article itself")
        if len(set(items)) != len(items):
            report(path, lineno, f"{key} names an item twice")
    if fields.get("status") != "shipped":
        report(path, 7, f"status is {fields.get('status')!r}, not 'shipped'")
    updated = fields.get("updated", "")
    try:
        if not re.match(r"^[0-9]{4}-[0-9]{2}-[0-9]{2}$", updated):
            raise ValueError
        datetime.date.fromisoformat(updated)
    except ValueError:
        report(path, 9, f"updated is {updated!r}, not a yyyy-MM-dd date")
    body_start = end + 5
    first_line = text[:body_start].count("\n") + 1
    body = text[body_start:]
    while body.startswith("\n"):
        body = body[1:]
        first_line += 1
    if not body.strip():
        report(path, first_line, "empty body")
    anchors = []
    check_body(path, body, first_line, slug, report, anchors)
    if sorted(anchors) != sorted(row[2]):
        report(path, 0, "anchors are {" + ", ".join(anchors) + "}, the catalogue's are {"
               + ", ".join(row[2]) + "}")


def check_index(path, lang, report):
    text = read_text(path, report)
    if text is None:
        return
    li = LANGS.index(lang)
    lines = text.split("\n")
    if not lines or not re.match(r"^# \S", lines[0]):
        report(path, 1, "the index starts with a level-1 title line")
    if ("## " + SECTION_MAP[li]) not in lines:
        report(path, 0, f"no level-2 heading \"{SECTION_MAP[li]}\"")
    sections, entries = [], []
    for i, line in enumerate(lines):
        lineno = i + 1
        m = re.match(r"^### ([0-9]{2})\. (.+)$", line)
        if m:
            sections.append(m.group(1))
            want = SECTIONS.get(m.group(1))
            if want is None:
                report(path, lineno, f"unknown section {m.group(1)}")
            elif m.group(2) != want[li]:
                report(path, lineno, f"section title {m.group(2)!r}, the catalogue's is "
                                     f"{want[li]!r}")
            continue
        if line.startswith("#") and not re.match(r"^#{1,2} ", line):
            report(path, lineno, "heading that is not a section line \"### NN. Title\"")
        m = re.match(r"^- \[([^\]]+)\]\(([^)]+)\.md\)(.*)$", line)
        if m:
            if not sections:
                report(path, lineno, "entry before the first section")
                continue
            slug = m.group(2)
            entries.append(slug)
            row = BY_SLUG.get(slug)
            if row is None:
                report(path, lineno, f"entry for an article that does not exist: {slug}")
                continue
            if slug.split("-")[0] != sections[-1]:
                report(path, lineno, f"{slug} listed under section {sections[-1]}")
            if m.group(1) != contents_title(slug, lang):
                report(path, lineno, f"entry title {m.group(1)!r}, the catalogue's is "
                                     f"{contents_title(slug, lang)!r}")
            if m.group(3) != " · " + row[1]:
                report(path, lineno, f"entry must end with \" · {row[1]}\"")
        elif line.startswith("- "):
            report(path, lineno, "list line that is not an entry \"- [Title](slug.md) · type\"")
    if sections != list(SECTIONS):
        report(path, 0, "sections are " + ", ".join(sections) + "; the catalogue's are "
               + ", ".join(SECTIONS))
    if entries != [a[0] for a in ARTICLES]:
        report(path, 0, f"{len(entries)} entries, not the catalogue's {len(ARTICLES)} in its order")
    check_body(path, text, 1, "", report, [])


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                       "..", "app", "resources", "help"))
    parser.add_argument("--lang", action="append", choices=LANGS)
    parser.add_argument("--allow-missing", action="store_true")
    parser.add_argument("files", nargs="*")
    args = parser.parse_args()
    report = Report()
    root = os.path.normpath(args.root)
    if args.files:
        for f in args.files:
            rel = os.path.relpath(os.path.abspath(f), os.path.abspath(root)).replace(os.sep, "/")
            lang, _, rest = rel.partition("/")
            if lang not in LANGS or not rest.endswith(".md"):
                report(f, 0, "not a file under <root>/<lang>/")
            elif rest == "README.md":
                check_index(f, lang, report)
            else:
                check_article(f, lang, rest[:-3], report)
    else:
        for lang in args.lang or LANGS:
            folder = os.path.join(root, lang)
            index = os.path.join(folder, "README.md")
            if os.path.isfile(index):
                check_index(index, lang, report)
            elif not args.allow_missing:
                report(index, 0, "missing")
            for slug in BY_SLUG:
                path = os.path.join(folder, slug + ".md")
                if os.path.isfile(path):
                    check_article(path, lang, slug, report)
                elif not args.allow_missing:
                    report(path, 0, "missing")
            if os.path.isdir(folder):
                for dirpath, _, names in os.walk(folder):
                    for name in names:
                        rel = os.path.relpath(os.path.join(dirpath, name), folder)
                        rel = rel.replace(os.sep, "/")
                        if rel != "README.md" and rel[:-3] not in BY_SLUG:
                            report(os.path.join(dirpath, name), 0, "not an article of the catalogue")
    if report.count:
        print(f"check-help: {report.count} finding(s)", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
