/*
 * Builds the HTML page that draws a Markdown text, and reads the messages such a page posts back.
 * build_preview_page stores the text as a JSON string made by json_escape, then joins the script
 * pieces, whose order matters because they share the globals mermaid, raw and md. In the live page
 * a double-click turns a block into a text area; a changed text is posted when it closes, and
 * forward_preview_message parses it and calls the handler. The print page has no editing and posts
 * one message when its diagrams are done.
 */
#include "PreviewPage.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QtGlobal>

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace mermaid_preview {

namespace {

// A: Mermaid is imported on its first run only, so that its module costs nothing before. A page
// is made anew for every change of the text, and Mermaid takes far longer to load and draw than
// the text does: what this view drew is kept for the page's session (by the diagram's text, the
// configuration and the font around it) and a diagram drawn before is shown again from there;
// Mermaid is loaded only when some diagram is new.
const char kLoader[] = R"JS(var mermaid = (function () {
  var config = null;
  var module = null;
  var drawn = null;
  var prefix = 'qel-diagram\n';
  var serial = 0;
  try { drawn = window.sessionStorage; } catch (e) {}
  function load() {
    if (!module) {
      try {
        var link = document.querySelector('link[rel="modulepreload"]');
        module = import(link.href).then(function (m) {
          var api = m.default;
          if (config) api.initialize(config);
          return api;
        });
      } catch (e) {
        module = Promise.reject(e);
      }
    }
    return module;
  }
  function keyOf(node) {
    return prefix + JSON.stringify(config) + '\n' + getComputedStyle(node).font + '\n' +
      node.innerHTML;
  }
  function recall(key) {
    try { return drawn ? drawn.getItem(key) : null; } catch (e) { return null; }
  }
  // The drawing's id names its styles and markers: each copy gets its own, as a run would.
  function show(node, svg) {
    var id = /^<svg[^>]*?\sid="([^"]+)"/.exec(svg);
    if (id) svg = svg.split(id[1]).join(id[1] + '-' + (++serial));
    node.innerHTML = svg;
    node.setAttribute('data-processed', 'true');
  }
  // The configuration and font a drawing was made with: the live page and the print page of
  // one text each keep theirs.
  function lookOf(key) {
    return key.slice(0, key.indexOf('\n', key.indexOf('\n', prefix.length) + 1) + 1);
  }
  // Each look keeps the drawings of its latest run only (all looks: only those of this run),
  // which bounds what the session holds.
  function keepOnly(used, looks) {
    if (!drawn) return;
    try {
      for (var i = drawn.length - 1; i >= 0; --i) {
        var key = drawn.key(i);
        if (key.lastIndexOf(prefix, 0) === 0 && !used[key] && (!looks || looks[lookOf(key)]))
          drawn.removeItem(key);
      }
    } catch (e) {}
  }
  function remember(nodes, keys, used) {
    if (!drawn) return;
    nodes.forEach(function (node, i) {
      var svg = node.firstElementChild;
      if (!svg || svg.tagName.toLowerCase() !== 'svg') return;
      try {
        drawn.setItem(keys[i], node.innerHTML);
      } catch (e) {
        // Full: the other looks make room.
        keepOnly(used, null);
        try { drawn.setItem(keys[i], node.innerHTML); } catch (e2) {}
      }
    });
  }
  return {
    initialize: function (c) { config = c; },
    run: function (options) {
      var opts = Object.assign({}, options);
      var nodes;
      try {
        nodes = Array.from(opts.nodes || document.querySelectorAll(opts.querySelector || '.mermaid'));
      } catch (e) {
        return Promise.reject(e);
      }
      var fresh = [];
      var keys = [];
      var used = {};
      var looks = {};
      nodes.forEach(function (node) {
        if (node.getAttribute('data-processed')) return;
        var key = keyOf(node);
        used[key] = true;
        looks[lookOf(key)] = true;
        var svg = recall(key);
        if (svg !== null) {
          show(node, svg);
        } else {
          fresh.push(node);
          keys.push(key);
        }
      });
      keepOnly(used, looks);
      if (!fresh.length) return Promise.resolve();
      delete opts.querySelector;
      opts.nodes = fresh;
      return load().then(function (api) {
        return api.run(opts).then(function (result) {
          remember(fresh, keys, used);
          return result;
        });
      });
    }
  };
})();
)JS";

// B: pages without diagrams never load Mermaid.
const char kStub[] = R"JS(var mermaid = {
  initialize: function () {},
  run: function () { return Promise.resolve(); }
};
)JS";

// C: the source lines of each top-level block, which mark what can be edited.
const char kLineTagging[] = R"JS(md.core.ruler.push('qel_lines', function (state) {
  state.tokens.forEach(function (t) {
    if (t.level !== 0 || !t.map || t.nesting < 0) return;
    if (t.type === 'fence' || t.type === 'code_block') return;
    t.attrSet('data-ls', String(t.map[0]));
    t.attrSet('data-le', String(t.map[1]));
  });
});
['fence', 'code_block'].forEach(function (name) {
  var inner = md.renderer.rules[name];
  md.renderer.rules[name] = function (tokens, idx, options, env, slf) {
    var out = inner(tokens, idx, options, env, slf);
    var t = tokens[idx];
    if (t.level === 0 && t.map && out.indexOf('<pre') === 0)
      out = '<pre data-ls="' + t.map[0] + '" data-le="' + t.map[1] + '"' + out.slice(4);
    return out;
  };
});
)JS";

// D: the Markdown drawn into the content element, headings given ids, bare web names made links
// and diagram blocks handed to Mermaid.
const char kRendering[] = R"JS(function qelRenderDom() {
  var content = document.getElementById('content');
  content.innerHTML = md.render(raw);
  var used = {};
  content.querySelectorAll('h1, h2, h3, h4, h5, h6').forEach(function (h) {
    var base = h.textContent.toLowerCase().trim()
      .replace(/[^\p{L}\p{N}\s-]/gu, '').replace(/\s+/gu, '-');
    var id = base;
    for (var n = 1; Object.prototype.hasOwnProperty.call(used, id); ++n) id = base + '-' + n;
    used[id] = true;
    h.id = id;
  });
  content.querySelectorAll('a[href]').forEach(function (a) {
    var href = a.getAttribute('href');
    if (href.indexOf('www.') === 0) a.setAttribute('href', 'https://' + href);
  });
  content.querySelectorAll('code.language-mermaid').forEach(function (code) {
    var block = code.closest('pre') || code;
    var div = document.createElement('div');
    div.className = 'mermaid';
    div.textContent = code.textContent;
    ['data-ls', 'data-le'].forEach(function (name) {
      if (block.hasAttribute(name)) div.setAttribute(name, block.getAttribute(name));
    });
    block.replaceWith(div);
  });
}
qelRenderDom();
)JS";

// E: whichever bridge the view offers.
const char kPosting[] = R"JS(function qelPost(m) {
  try {
    if (window.chrome && window.chrome.webview && window.chrome.webview.postMessage)
      window.chrome.webview.postMessage(m);
    else if (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.qel)
      window.webkit.messageHandlers.qel.postMessage(m);
  } catch (e) {}
}
)JS";

// F: one block's source edited in place; the changed source is told to the editor.
const char kBlockEditing[] = R"JS((function () {
  var editor = null;
  var lastClose = 0;
  function blank(text) { return /^[ \t\r\n]*$/.test(text); }
  function lineStarts(text) {
    var starts = [0];
    for (var i = 0; i < text.length; ++i) if (text.charCodeAt(i) === 10) starts.push(i + 1);
    return starts;
  }
  function occurrences(text, word, limit) {
    var n = 0;
    for (var at = text.indexOf(word); at >= 0 && at < limit; at = text.indexOf(word, at + 1)) ++n;
    return n;
  }
  // The block at the top of the view, at or above the edited one (whose lines stay as they
  // were), and where it stood: blocks far off the view are laid out only when they come near, so
  // a re-rendered page keeps its place by that block rather than by its scroll offset alone.
  function topBlock(ed) {
    var blocks = document.getElementById('content').children;
    for (var i = 0; i < blocks.length; ++i) {
      var ls = blocks[i] === ed.area ? ed.ls : parseInt(blocks[i].getAttribute('data-ls'), 10);
      if (isNaN(ls)) continue;
      if (ls > ed.ls) break;
      var top = blocks[i].getBoundingClientRect();
      if (top.bottom > 0) return { ls: ls, top: top.top };
    }
    return null;
  }
  function restore(anchor, y) {
    var place = function () {
      var block = anchor &&
        document.querySelector('#content > [data-ls="' + anchor.ls + '"]');
      if (block) window.scrollBy(0, block.getBoundingClientRect().top - anchor.top);
      else window.scrollTo(0, y);
    };
    place();
    // The blocks that came near the view are drawn a frame later at their own heights.
    requestAnimationFrame(function () { requestAnimationFrame(place); });
  }
  function commit(ed, text) {
    var starts = lineStarts(raw);
    var at = function (line) { return line < starts.length ? starts[line] : raw.length; };
    var line = function (i) { return raw.slice(starts[i], at(i + 1)); };
    var b = at(ed.ls);
    var e = at(ed.le);
    if (/[^ \t\r\n]/.test(text)) {
      var put = text;
      if (e > b && raw.charAt(e - 1) === '\n') put += '\n';
      raw = raw.slice(0, b) + put + raw.slice(e);
    } else {
      var next = ed.le;
      while (next < starts.length && e < raw.length && blank(line(next))) e = at(++next);
      if (e >= raw.length) {
        for (var k = ed.ls; k > 0 && blank(line(k - 1)); --k) b = starts[k - 1];
      }
      raw = raw.slice(0, b) + raw.slice(e);
    }
    var y = window.scrollY;
    var anchor = topBlock(ed);
    qelRenderDom();
    restore(anchor, y);
    mermaid.run().catch(function () {}).then(function () { restore(anchor, y); });
    qelPost({ t: 'edit', ls: ed.ls, le: ed.le, text: text });
    qelPost('qel:edit-end');
  }
  function close(commitIt) {
    var ed = editor;
    if (!ed) return;
    editor = null;
    lastClose = Date.now();
    var text = ed.area.value;
    if (!commitIt || text === ed.source) {
      ed.area.replaceWith(ed.element);
      qelPost('qel:edit-end');
      return;
    }
    commit(ed, text);
  }
  function open(element) {
    var ls = parseInt(element.getAttribute('data-ls'), 10);
    var le = parseInt(element.getAttribute('data-le'), 10);
    var lines = raw.split('\n');
    if (isNaN(ls) || isNaN(le) || ls < 0 || ls >= le || le > lines.length) return;
    var source = lines.slice(ls, le).join('\n');
    var word = '';
    var nth = 0;
    var selection = window.getSelection();
    if (selection && !selection.isCollapsed) {
      word = selection.toString().trim();
      try {
        var range = document.createRange();
        range.setStart(element, 0);
        range.setEnd(selection.anchorNode, selection.anchorOffset);
        if (word) nth = occurrences(element.textContent, word, range.toString().length);
      } catch (e) {
        nth = 0;
      }
    }
    var area = document.createElement('textarea');
    area.className = 'qel-block-edit';
    area.value = source;
    element.replaceWith(area);
    var fit = function () {
      area.style.height = 'auto';
      area.style.height = (area.scrollHeight + 2) + 'px';
    };
    fit();
    area.addEventListener('input', fit);
    area.focus();
    var found = -1;
    if (word) {
      for (var i = 0, from = 0; i <= nth; ++i, from = found + 1) {
        found = source.indexOf(word, from);
        if (found < 0) break;
      }
    }
    if (found >= 0) area.setSelectionRange(found, found + word.length);
    else area.setSelectionRange(source.length, source.length);
    editor = { element: element, area: area, ls: ls, le: le, source: source };
    area.addEventListener('keydown', function (e) {
      var mod = e.ctrlKey || e.metaKey;
      var key = e.key.toLowerCase();
      if (e.key === 'Escape') {
        e.preventDefault();
        close(false);
      } else if (mod && e.key === 'Enter') {
        e.preventDefault();
        close(true);
      } else if (mod && key === 'z') {
        e.preventDefault();
        document.execCommand(e.shiftKey ? 'redo' : 'undo');
      } else if (e.ctrlKey && key === 'y') {
        e.preventDefault();
        document.execCommand('redo');
      }
    });
    area.addEventListener('blur', function () { close(true); });
    qelPost('qel:edit-begin');
  }
  document.addEventListener('dblclick', function (e) {
    if (editor || Date.now() - lastClose < 400) return;
    var element = e.target;
    while (element && !(element.hasAttribute && element.hasAttribute('data-ls')))
      element = element.parentElement;
    if (element) open(element);
  });
})();
)JS";

// G: a copy of the page's text takes the words only, not their markup.
const char kCopying[] = R"JS(document.addEventListener('copy', function (e) {
  var active = document.activeElement;
  if (active && active.tagName === 'TEXTAREA') return;
  var selection = window.getSelection();
  var text = selection ? selection.toString() : '';
  if (!text) return;
  e.clipboardData.setData('text/plain', text);
  e.preventDefault();
});
)JS";

bool is_integer_in_range(const QJsonValue& value) {
    if (!value.isDouble()) return false;
    const double d = value.toDouble();
    return std::isfinite(d) && d >= 0 && d <= double(INT32_MAX) && std::floor(d) == d;
}

}  // namespace

// Gives the same text that build_preview_page joins. 'A' and 'B' both define the global mermaid,
// and a page holds one or the other. Any other letter, lower case included, gives an empty array.
QByteArray page_script(char letter) {
    switch (letter) {
        case 'A':
            return kLoader;
        case 'B':
            return kStub;
        case 'C':
            return kLineTagging;
        case 'D':
            return kRendering;
        case 'E':
            return kPosting;
        case 'F':
            return kBlockEditing;
        case 'G':
            return kCopying;
        default:
            return {};
    }
}

QByteArray build_preview_page(const QByteArray& markdown, bool export_page, bool dark,
                              int font_pt) {
    // A plain search for the bytes, not a parse. The word in ordinary text also makes this true;
    // the loader's run then finds no diagram elements and returns before it calls load(). Case
    // counts, as it does for the class name kRendering looks for.
    const bool has_mermaid = markdown.contains("mermaid");
    QByteArray page;
    // A first guess that saves reallocations: 8000 bytes of Markdown reserve 8000 + 1000 + 12288 =
    // 21288. A longer page still grows as needed.
    page.reserve(markdown.size() + markdown.size() / 8 + 12 * 1024);
    page += "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n";
    page += "<link rel=\"stylesheet\" href=\"preview.css\">\n";
    // Stands after the style sheet, so it wins over a rule for body of equal weight there. 12
    // gives 12pt; 0 or less leaves the size to the style sheet.
    if (font_pt >= 1)
        page += "<style>body{font-size:" + QByteArray::number(font_pt) + "pt}</style>\n";
    page += "<script src=\"markdown-it.min.js\"></script>\n";
    // The loader reads the module's address from this element's href, so link and loader go
    // together: without the link, load() would reject as soon as a new diagram had to be drawn.
    if (has_mermaid) page += "<link rel=\"modulepreload\" href=\"mermaid/mermaid.esm.min.mjs\">\n";
    // Export is tested before dark, so a print page gets the same body either way. In each branch
    // the content element precedes the script, because qelRenderDom fills it as soon as the script
    // runs.
    if (export_page) {
        page += "</head>\n<body class=\"export\">\n<div id=\"content\"></div>\n";
    } else if (dark) {
        page += "</head>\n<body>\n<div id=\"content\"></div>\n";
    } else {
        page +=
            "<style>:root{color-scheme:light}</style>\n</head>\n<body class=\"theme-light\">\n"
            "<div id=\"content\"></div>\n";
    }
    // The browser does not run a script element of this type; the page reads it through
    // textContent. Character references are not decoded inside it, so the text is escaped as JSON
    // and not as HTML. The second tag opens the one script that holds all the pieces below, and an
    // exception at its top level would stop the pieces after it.
    page += "<script id=\"md\" type=\"application/json\">" + json_escape(markdown) +
            "</script>\n<script>\n";
    // Both offer initialize and run, so the code below need not know which one it has. If a page
    // has three diagrams and the session still holds two of them for the same configuration and
    // font, the loader fills those two from storage and passes only the third to Mermaid.
    page += has_mermaid ? kLoader : kStub;
    // raw is the page's own copy of the Markdown and changes with each committed edit. With html
    // off, markdown-it shows tags typed in the Markdown as text.
    page +=
        "var raw = JSON.parse(document.getElementById('md').textContent);\n"
        "var md = window.markdownit({ html: false, linkify: true });\n";
    if (!export_page) page += kLineTagging;
    // Defines qelRenderDom and calls it, so the diagram elements exist before mermaid.run looks
    // for them. Each committed edit calls it again. Two headings "Set up" get the ids set-up and
    // set-up-1. A diagram's element takes over the line numbers of its code block, so it can be
    // edited too.
    page += kRendering;
    // The theme is part of the configuration, which the loader puts into its storage key, so a
    // drawing made for the dark page is not reused in a light one.
    const char* theme = !export_page && dark ? "dark" : "default";
    // Has to precede run: the loader only keeps the configuration here, then uses it for the
    // storage keys and hands it to Mermaid once the module has loaded.
    page +=
        QByteArray("mermaid.initialize({ startOnLoad: false, securityLevel: 'strict', theme: '") +
        theme + "' });\n";
    page += kPosting;
    if (export_page) {
        // render_to_pdf waits for this message before it prints. Success and failure both post it,
        // so a diagram that Mermaid rejects does not hold up the export; without diagrams, kStub's
        // resolved promise leads here as well.
        page +=
            "function qelDone() { qelPost('qel:render-done'); }\n"
            "mermaid.run().then(qelDone).catch(qelDone);\n";
    } else {
        page += "mermaid.run().catch(function () {});\n";
        // A commit changes raw, renders again, then posts the edit and edit-end. For lines a, b, c
        // with ls 1 and le 2 the block spans offsets 2 to 4; typing x makes raw a, x, c with the
        // line break put back, while the posted text is just x. The posted line numbers refer to
        // the text before the edit. Blank text removes the block and the blank lines after it.
        // Losing focus commits too, so close clears editor first: removing the text area can fire
        // blur, which calls close again.
        page += kBlockEditing;
        page += kCopying;
    }
    page += "</script>\n</body>\n</html>\n";
    return page;
}

// The result passes through the HTML parser first and JSON.parse second, which gives back the same
// text. Input must be UTF-8, since bytes from 0x80 up are copied as they are. Empty input gives a
// pair of quotes.
QByteArray json_escape(const QByteArray& bytes) {
    QByteArray out;
    out.reserve(bytes.size() + bytes.size() / 16 + 2);
    out += '"';
    for (const char c : bytes) {
        switch (c) {
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '"':
                out += "\\\"";
                break;
            // JSON reads this escape back as a plain slash. With the angle brackets escaped as
            // well, no end tag can appear in the text.
            case '/':
                out += "\\/";
                break;
            // Without the doubling, a backslash typed in the Markdown would start a JSON escape: a
            // typed \n would come back as a line break.
            case '\\':
                out += "\\\\";
                break;
            // "<!--<script>" inside the data block would keep it open past its end tag.
            case '<':
                out += "\\u003c";
                break;
            case '>':
                out += "\\u003e";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char code[8];
                    std::snprintf(code, sizeof code, "\\u%04x",
                                  unsigned(static_cast<unsigned char>(c)));
                    out += code;
                } else {
                    out += c;
                }
        }
    }
    out += '"';
    return out;
}

// Accepts three forms: two bare strings and an edit object, whose further keys are ignored. Begin
// and end events leave ls and le at 0 and text empty, so a reader must look at kind first.
std::optional<PreviewEditEvent> parse_preview_message(const QString& message) {
    PreviewEditEvent event;
    // In JSON form a posted string still has its quotes. It is compared as text because a
    // QJsonDocument holds an object or an array, not a bare string.
    if (message == QLatin1String("\"qel:edit-begin\"")) {
        event.kind = PreviewEditKind::EditBegin;
        return event;
    }
    if (message == QLatin1String("\"qel:edit-end\"")) {
        event.kind = PreviewEditKind::EditEnd;
        return event;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(message.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue t = object.value(QLatin1String("t"));
    const QJsonValue ls = object.value(QLatin1String("ls"));
    const QJsonValue le = object.value(QLatin1String("le"));
    const QJsonValue text = object.value(QLatin1String("text"));
    if (!t.isString() || t.toString() != QLatin1String("edit")) return std::nullopt;
    if (!is_integer_in_range(ls) || !is_integer_in_range(le) || !text.isString())
        return std::nullopt;
    event.text = text.toString();
    // JSON can carry U+0000 as an escape that parses without an error; such a text is dropped
    // whole, not cut.
    if (event.text.contains(QChar(u'\0'))) return std::nullopt;
    event.kind = PreviewEditKind::Edit;
    event.ls = int32_t(ls.toDouble());
    event.le = int32_t(le.toDouble());
    return event;
}

void forward_preview_message(const std::function<void(const PreviewEditEvent&)>& handler,
                             const QString& message) {
    // Without a handler the message is dropped before it is parsed, so even a malformed one is not
    // logged.
    if (!handler) return;
    if (const std::optional<PreviewEditEvent> event = parse_preview_message(message)) {
        handler(*event);
        return;
    }
    // Cutting at 200 characters bounds the log line. The temporary byte array lives until the end
    // of the statement, so the pointer stays valid during the call.
    qWarning("MermaidPreviewPlugin: dropped malformed preview message: %s",
             message.left(200).toUtf8().constData());
}

}  // namespace mermaid_preview
