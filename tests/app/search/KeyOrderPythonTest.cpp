// The key-order scanner against python's json with object_pairs_hook, on documents python makes at
// test time: random nesting, escapes, non-ASCII and surrogate-pair keys, repeated keys and
// repeated "only" members.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "app/search/RuleFileIo.h"
#include "tests/editor/OutsideTool.h"

namespace qel_app {
namespace {

// Each document is built as a list of pairs, written as JSON and read back with the hook, which
// keeps order and repeats and, through the type O, tells an object from an array. The expected
// keys are those pairs without later repeats: a, b, a gives a, b. For "only" the last repeat
// counts; a document whose last one is not an object gives no such case, and one without the
// member expects no keys.
constexpr const char* kScript = R"PY(
import json, random
random.seed(43)
class O(list): pass
def key():
    return random.choice(['a', 'b', 'only', 'k"q', 'back\\slash', 'tab\t', 'é', '\U0001F600',
                          'sets', 'x/y', '', ' sp ', 'ключ'])
def value(depth):
    r = random.random()
    if depth > 3 or r < 0.3: return random.choice([1, -2.5e3, 'str"}{', None, True, '\\'])
    if r < 0.6: return [value(depth + 1) for _ in range(random.randint(0, 3))]
    return obj(depth + 1)
def obj(depth):
    return [(key(), value(depth)) for _ in range(random.randint(0, 5))]
def dump(pairs):
    if isinstance(pairs, list) and all(isinstance(p, tuple) for p in pairs) and pairs != []:
        return '{' + ', '.join(json.dumps(k, ensure_ascii=random.random() < 0.5) + ':\n ' +
                               dump(v) for k, v in pairs) + '}'
    if isinstance(pairs, list) and pairs == []: return random.choice(['{}', '[]'])
    if isinstance(pairs, list): return '[' + ','.join(dump(v) for v in pairs) + ']'
    return json.dumps(pairs)
def dedup(keys):
    seen = []
    for k in keys:
        if k not in seen: seen.append(k)
    return seen
out = []
for _ in range(300):
    text = dump(obj(0) or [('a', 1)])
    parsed = json.loads(text, object_pairs_hook=O)
    if not isinstance(parsed, O): continue
    out.append({'text': text, 'key': '', 'keys': dedup([k for k, _ in parsed])})
    only = [v for k, v in parsed if k == 'only']
    keys = dedup([k for k, _ in only[-1]]) if only and isinstance(only[-1], O) else []
    if not only or isinstance(only[-1], O):
        out.append({'text': text, 'key': 'only', 'keys': keys})
print(json.dumps(out))
)PY";

TEST(KeyOrder, AgreesWithPythonJson) {
    if (!editor::test::have_tool("python3")) GTEST_SKIP() << "python3 is not installed";
    editor::test::TempDir dir;
    const auto script = dir.write("keys.py", kScript);
    const auto run =
        editor::test::run_tool("python3 " + editor::test::shell_quote(script.string()), "");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // The output is pure ASCII, as json.dumps escapes the rest. Each document travels as a string
    // and its keys as an array, because a QJsonObject would not keep the order under test.
    const QJsonArray cases = QJsonDocument::fromJson(QByteArray::fromStdString(run.out)).array();
    // Each of the 300 documents gives a case for its own keys, so a count above 300 shows that
    // cases for "only" are there too.
    ASSERT_GT(cases.size(), 300);
    for (const QJsonValue& v : cases) {
        const QJsonObject c = v.toObject();
        QStringList expected;
        for (const QJsonValue& k : c["keys"].toArray()) expected.append(k.toString());
        const QByteArray text = c["text"].toString().toUtf8();
        EXPECT_EQ(json_object_keys_in_order(text, c["key"].toString()), expected) << text.data();
    }
}

}  // namespace
}  // namespace qel_app
