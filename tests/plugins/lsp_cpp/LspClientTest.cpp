// The client against a scripted server: framing, queueing before the answer, failures, stop.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <fstream>
#include <sstream>

#include "LspTestSupport.h"
#include "lsp_cpp/EditorLspServer.h"
#include "lsp_cpp/LspProtocol.h"

namespace {

namespace lsp = qel_plugin::lsp;
using lsp_test::Client;
using lsp_test::dump;
using Items = std::vector<std::string>;

// Tests the plug-in against a real child process: a generated script starts the Python fake
// server, which logs what it receives as one JSON object per line. A test drives the client, then
// compares two views: the reports gathered by the callback and the messages read back from the
// log. Both fill asynchronously, so tests wait on a condition before they look. The log opens with
// the server's own record, which logged(), wait_logged() and server_pid() see and messages()
// leaves out, so the two kinds of index differ by one.
class LspClient : public testing::Test {
  protected:
    void SetUp() override {
        info_ = lsp_test::load_client(manager_);
        // A fatal failure here makes gtest skip the test body, so the tests can use info_ without
        // checking it.
        ASSERT_NE(info_, nullptr);
        log_ = dir_.path() / "log.jsonl";
    }

    // A program that runs the fake server in `mode`, logging to log_.
    std::string fake(const std::string& mode) {
        // The client is given one program path, so the fake server's own options are fixed in the
        // script and "$@" passes on whatever arguments the client adds. With exec the shell turns
        // into the Python process, so the pid the client knows and the pid in the log are the
        // same.
        const auto script =
            dir_.write("server-" + mode + ".sh",
                       "#!/bin/sh\nexec python3 '" QEL_LSP_TEST_SCRIPTS "/fake_server.py' --log '" +
                           log_.string() + "' --mode " + mode + " \"$@\"\n");
        // The script is run as a program, so it needs the execute bit.
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        return script.string();
    }

    // Reads the whole log afresh on each call. A log that does not exist yet gives an empty list,
    // and a line that does not parse becomes an empty object that still counts.
    std::vector<QJsonObject> logged() const {
        std::vector<QJsonObject> out;
        std::ifstream in(log_);
        std::string line;
        while (std::getline(in, line)) {
            out.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(line)).object());
        }
        return out;
    }
    std::vector<QJsonObject> messages() const {
        auto all = logged();
        if (!all.empty()) all.erase(all.begin());  // the server's own pid and arguments
        return all;
    }
    // The count includes the server's own record, so wait_logged(5) waits for that record and four
    // messages. Gives false on timeout.
    bool wait_logged(size_t count, int ms = 10000) const {
        return QTest::qWaitFor([&] { return logged().size() >= count; }, ms);
    }
    // Gives 0 while nothing is logged; process_gone() answers false for that, so a server that
    // never started cannot pass for one that ended.
    qint64 server_pid() const {
        const auto all = logged();
        return all.empty() ? 0 : all.front().value("pid").toInteger();
    }
    std::string path(const std::string& name) const { return (dir_.path() / name).string(); }

    // Method and, for document messages, "name@version".
    static std::string describe(const QJsonObject& message) {
        // Only the file name is kept, so expected strings do not depend on the temporary
        // directory: version 2 of a.cpp opened reads "textDocument/didOpen a.cpp@2".
        std::string out = message.value("method").toString().toStdString();
        const QJsonObject document =
            message.value("params").toObject().value("textDocument").toObject();
        if (document.contains("uri")) {
            const QString file = QUrl(document.value("uri").toString()).fileName();
            out += " " + file.toStdString();
            if (document.contains("version")) {
                out += "@" + std::to_string(document.value("version").toInt());
            }
        }
        return out;
    }

    // Clients are locals of the test body, so they stop their servers before this manager is
    // destroyed with the fixture.
    editor::PluginManager manager_;
    const EditorPluginInfo* info_ = nullptr;
    editor::test::TempDir dir_;
    std::filesystem::path log_;
};

TEST_F(LspClient, PluginRecord) {
    EXPECT_EQ(20, info_->api_version);
    EXPECT_STREQ("com.editor.lsp.cpp", info_->id);
    EXPECT_STREQ("clangd LSP diagnostics", info_->name);
    EXPECT_EQ(0x200u, info_->capabilities);
    EXPECT_EQ(nullptr, info_->version);
    EXPECT_EQ(nullptr, info_->description);
    EXPECT_EQ(nullptr, info_->initialize);
    EXPECT_EQ(nullptr, info_->shutdown);
    EXPECT_EQ(nullptr, info_->project_configure);

    for (const char* ext :
         {"c", "cc", "cpp", "cxx", "c++", "h", "hh", "hpp", "hxx", "inl", "ipp"}) {
        EXPECT_EQ(1, info_->lsp_handles_extension(nullptr, ext)) << ext;
    }
    // The whole extension must match, in lower case and without a dot: "cppx" fails although it
    // begins with "cpp".
    for (const char* ext : {"CPP", "H", "", "py", "cppx", ".cpp"}) {
        EXPECT_EQ(0, info_->lsp_handles_extension(nullptr, ext)) << ext;
    }
    EXPECT_EQ(0, info_->lsp_handles_extension(nullptr, nullptr));

    EXPECT_EQ(nullptr, info_->lsp_start(nullptr, nullptr, nullptr));
    // Without a program there is nothing to run, so the handle is null, just as for a null config.
    const EditorLspConfig no_program{nullptr, "", ""};
    EXPECT_EQ(nullptr, info_->lsp_start(&no_program, nullptr, nullptr));
    // A null handle is ignored by every entry.
    info_->lsp_did_open(nullptr, "/a.cpp", "cpp", "x", 1);
    info_->lsp_did_change(nullptr, "/a.cpp", "x", 1);
    info_->lsp_did_close(nullptr, "/a.cpp");
    info_->lsp_stop(nullptr);
}

TEST_F(LspClient, MessagesWaitForTheAnswerAndKeepTheirOrder) {
    Client client(info_);
    ASSERT_TRUE(client.start(fake("normal"), "/some dir/build", dir_.path().string()));
    client.open(path("a.cpp"), "int a;\n");
    client.open(path("b.cpp"), "ERR b\n");
    // Nothing has run the event loop since start(), so the open of a.cpp is still queued. The
    // change is folded into it: one didOpen goes out, with the new text and version 2, in the
    // place a.cpp already had before b.cpp.
    client.change(path("a.cpp"), "x\nERR a\n");  // replaces the waiting text of a.cpp
    client.close(path("never.cpp"));
    client.open(path("gone.cpp"), "int g;\n");
    client.close(path("gone.cpp"));  // the server never hears of it
    ASSERT_TRUE(client.wait_reports(2));

    // Five lines are the server's record, initialize, initialized and the two didOpen messages.
    ASSERT_TRUE(wait_logged(5));
    std::vector<std::string> got;
    for (const auto& m : messages()) got.push_back(describe(m));
    EXPECT_EQ((Items{"initialize", "initialized", "textDocument/didOpen a.cpp@2",
                     "textDocument/didOpen b.cpp@1"}),
              got);
    const auto all = logged();
    // The path with a space arrives as one argument, unsplit and without added quotes.
    EXPECT_EQ((QJsonArray{"--compile-commands-dir=/some dir/build"}),
              all[0].value("argv").toArray());
    const QJsonObject initialize = all[1];
    EXPECT_EQ(1, initialize.value("id").toInt());
    EXPECT_EQ("2.0", initialize.value("jsonrpc").toString());
    const QJsonObject params = initialize.value("params").toObject();
    EXPECT_TRUE(params.value("processId").isNull());
    EXPECT_EQ(lsp::document_uri(QString::fromStdString(dir_.path().string())),
              params.value("rootUri").toString());
    EXPECT_EQ(QJsonDocument::fromJson(
                  R"({"textDocument":{"publishDiagnostics":{},"synchronization":{}}})")
                  .object(),
              params.value("capabilities").toObject());
    // In logged() index 0 is the server's record, 1 initialize, 2 initialized, so 3 is the didOpen
    // of a.cpp.
    const QJsonObject open_a = all[3].value("params").toObject().value("textDocument").toObject();
    EXPECT_EQ("x\nERR a\n", open_a.value("text").toString());
    EXPECT_EQ("cpp", open_a.value("languageId").toString());

    ASSERT_EQ(2u, client.reports.size());
    EXPECT_EQ(path("a.cpp"), client.reports[0].path);
    EXPECT_EQ(Items{"1:0:3:0"}, dump(client.reports[0].items));
    EXPECT_EQ(path("b.cpp"), client.reports[1].path);

    // Once answered, everything goes out at once, versions counting on.
    client.change(path("b.cpp"), "b\n");
    // never.cpp was not opened, yet its change is sent, and with version 2: counting goes on as if
    // an open had used version 1.
    client.change(path("never.cpp"), "ERR\n");
    client.close(path("a.cpp"));
    ASSERT_TRUE(wait_logged(8));
    got.clear();
    for (const auto& m : messages()) got.push_back(describe(m));
    // Skips the four messages already compared above.
    EXPECT_EQ((Items{"textDocument/didChange b.cpp@2", "textDocument/didChange never.cpp@2",
                     "textDocument/didClose a.cpp"}),
              Items(got.begin() + 4, got.end()));
    const QJsonObject change = messages()[4];
    // A change carries the full new text and no range, so the server replaces the document as a
    // whole.
    EXPECT_EQ((QJsonArray{QJsonObject{{"text", "b\n"}}}),
              change.value("params").toObject().value("contentChanges").toArray());
    // A didChange is a notification; an id would turn it into a request that expects an answer.
    EXPECT_FALSE(change.contains("id"));

    ASSERT_TRUE(client.wait_reports(4));
    EXPECT_EQ(path("b.cpp"), client.reports[2].path);
    // The new text of b.cpp has no ERR. The empty list must still be reported, since that is how
    // earlier diagnostics for the file are cleared.
    EXPECT_TRUE(client.reports[2].items.empty());
    EXPECT_EQ(Items{"0:0:3:0"}, dump(client.reports[3].items));

    client.stop();
    ASSERT_TRUE(wait_logged(10));
    got.clear();
    for (const auto& m : messages()) got.push_back(describe(m));
    EXPECT_EQ((Items{"shutdown", "exit"}), Items(got.end() - 2, got.end()));
    // shutdown is a request and takes the next id after initialize, which had 1.
    EXPECT_EQ(2, messages()[got.size() - 2].value("id").toInt());
    int initialized = 0;
    for (const auto& m : got) initialized += m == "initialized";
    EXPECT_EQ(1, initialized);
}

TEST_F(LspClient, DiagnosticsComeBackUnderTheHostPath) {
    // The server may spell the URI its own way; both spellings name the same open document.
    for (const std::string mode : {"normal", "decoded-uri"}) {
        Client client(info_);
        ASSERT_TRUE(client.start(fake(mode)));
        const std::string file = path("c++ dir/\xD0\xB6/a b.cpp");
        client.open(file, "// \xD0\xB6\nint \xD0\xB6\xF0\x9F\x98\x80 = 0; ERR\n  WARN INFO\n");
        ASSERT_TRUE(client.wait_reports(1)) << mode;
        EXPECT_EQ(file, client.reports[0].path) << mode;
        // Columns come back in UTF-8 bytes. Before ERR stand "int " (4), the two-byte letter, the
        // four-byte emoji and " = 0; " (6), which makes 16, while in UTF-16 units it would be 13.
        // WARN gives severity 1 and INFO is dropped.
        EXPECT_EQ((Items{"1:16:3:0", "2:2:4:1"}), dump(client.reports[0].items)) << mode;
        client.stop();
        // Runs the event loop until the handle is deleted, so the first server is finished before
        // the next mode starts.
        ASSERT_TRUE(client.wait_deleted());
    }
    const auto sent = messages();
    ASSERT_GE(sent.size(), 3u);
    // After initialize and initialized, index 2 is the didOpen; its URI must be the fully encoded
    // form.
    EXPECT_EQ(QUrl::fromLocalFile(QString::fromStdString(path("c++ dir/\xD0\xB6/a b.cpp")))
                  .toString(QUrl::FullyEncoded),
              sent[2]
                  .value("params")
                  .toObject()
                  .value("textDocument")
                  .toObject()
                  .value("uri")
                  .toString());
}

TEST_F(LspClient, FramesSplitMergedOrWithoutLength) {
    struct Case {
        std::string mode;
        std::vector<Items> reports;
    };
    // Each case lists the reports expected for one text. In "merged" mode one text brings two, an
    // empty one and then the real one, and both must arrive in that order.
    const std::vector<Case> cases = {
        {"split", {Items{"0:4:3:0"}}},
        {"merged", {Items{}, Items{"0:4:3:0"}}},
        {"no-length", {Items{"0:4:3:0"}}},
    };
    for (const Case& c : cases) {
        Client client(info_);
        ASSERT_TRUE(client.start(fake(c.mode)));
        client.open(path("f.cpp"), "int ERR;\n");
        ASSERT_TRUE(client.wait_reports(c.reports.size())) << c.mode;
        std::vector<Items> got;
        for (const auto& r : client.reports) got.push_back(dump(r.items));
        EXPECT_EQ(c.reports, got) << c.mode;
        // Still in step: the next change is reported too.
        client.change(path("f.cpp"), "ERR\n");
        // The open and the change bring the same number of reports each, hence twice the count.
        ASSERT_TRUE(client.wait_reports(2 * c.reports.size())) << c.mode;
        EXPECT_EQ(Items{"0:0:3:0"}, dump(client.reports.back().items)) << c.mode;
    }
}

TEST_F(LspClient, WithoutAnAnswerOneMessagePerDocumentWaits) {
    // Uses the class directly, because held_bytes(), initialized() and process_id() are not
    // reachable through the plug-in record. The test does not delete the object: stop() sees to
    // that.
    lsp::EditorLspServer* server = new lsp::EditorLspServer(nullptr, nullptr);
    server->start(QString::fromStdString(fake("no-init")), {}, {});
    const std::string text(100 * 1024, 'x');
    // Three documents times 50 rounds of 100 KiB come to about 15 MB of text. Only the latest text
    // per document may wait, so the limit below is 264 KiB.
    for (int round = 0; round < 50; ++round) {
        for (const char* name : {"/p/a.cpp", "/p/b.cpp", "/p/c.cpp"}) {
            if (round == 0) {
                server->did_open(name, "cpp", text);
            } else {
                server->did_change(name, text);
            }
        }
    }
    // Closing a document that the server has not heard of drops its queued text, which leaves two.
    server->did_close("/p/c.cpp");
    // Two texts and a little bookkeeping, however many changes were made.
    EXPECT_LT(server->held_bytes(), 2 * text.size() + 64 * 1024);
    ASSERT_TRUE(wait_logged(2));
    EXPECT_FALSE(server->initialized());
    // Only initialize has been sent; the rest has to wait for an answer that does not come.
    EXPECT_EQ(1u, messages().size());
    // The pid is read first because the object must not be used after stop().
    const qint64 pid = server->process_id();
    server->stop();
    // There is no wait here, so stop() itself must not return before the process has ended and
    // been reaped.
    EXPECT_TRUE(lsp_test::process_gone(pid));
}

TEST_F(LspClient, ServerThatDiesDropsItsQueue) {
    struct Case {
        std::string name;
        std::string program;
    };
    const std::vector<Case> cases = {
        {"crash", fake("crash")},
        {"missing program", (dir_.path() / "no-such-clangd").string()},
        {"header over 64 KiB", fake("huge-header")},
        {"body over 256 MiB", fake("huge-body")},
    };
    for (const Case& c : cases) {
        // No diagnostics can be expected from these servers, so any report fails the test.
        auto* server = new lsp::EditorLspServer(
            [](void*, const char*, const EditorDiagnostic*, uint64_t) { FAIL(); }, nullptr);
        QPointer<QObject> alive(server);
        server->start(QString::fromStdString(c.program), {}, {});
        server->did_open("/p/a.cpp", "cpp", "int ERR;\n");
        // Failure shows up through the event loop, even for a program that does not exist, so the
        // open above is accepted first and dropped later.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !server->connected(); }, 10000)) << c.name;
        const qint64 pid = server->process_id();
        // A pid of 0 or less means that no process was ever started, so there is nothing to wait
        // for.
        EXPECT_TRUE(QTest::qWaitFor([&] { return pid <= 0 || lsp_test::process_gone(pid); }))
            << c.name;
        const std::string text(1024 * 1024, 'y');
        for (int i = 0; i < 20; ++i) server->did_change("/p/a.cpp", text);
        server->did_open("/p/b.cpp", "cpp", text);
        // Each text is 1 MiB, so keeping even one of them would exceed this limit.
        EXPECT_LT(server->held_bytes(), 64u * 1024) << c.name;
        server->stop();
        // Stopping a server that is already dead must still lead to the object's deletion.
        EXPECT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); })) << c.name;
    }
}

TEST_F(LspClient, NoCallbackAfterStop) {
    Client client(info_);
    ASSERT_TRUE(client.start(fake("flood")));
    client.open(path("f.cpp"), "ERR\n");
    ASSERT_TRUE(client.wait_reports(1));
    client.stop();
    const size_t seen = client.reports.size();
    // Waiting runs the event loop, which gives output that is still on its way the chance to reach
    // the callback; the count taken above must not change.
    ASSERT_TRUE(client.wait_deleted());
    EXPECT_TRUE(lsp_test::process_gone(server_pid()));
    EXPECT_EQ(seen, client.reports.size());
}

TEST_F(LspClient, StopFromInsideTheCallback) {
    Client client(info_);
    client.stop_in_callback = true;
    ASSERT_TRUE(client.start(fake("flood")));
    client.open(path("f.cpp"), "ERR\n");
    ASSERT_TRUE(client.wait_reports(1));
    ASSERT_TRUE(client.wait_deleted());
    // The callback stops the client while the object is still on the call stack. Messages already
    // read at that moment must not be reported, and deletion has to wait for the event loop.
    EXPECT_EQ(1u, client.reports.size());
    EXPECT_TRUE(lsp_test::process_gone(server_pid()));
}

TEST_F(LspClient, ServerThatIgnoresExitIsKilled) {
    Client client(info_);
    ASSERT_TRUE(client.start(fake("linger")));
    client.open(path("f.cpp"), "ERR\n");
    ASSERT_TRUE(client.wait_reports(1));
    client.stop();
    // Checked right after stop() with no wait: if the process does not leave by itself, stop() has
    // to end it before returning.
    EXPECT_TRUE(lsp_test::process_gone(server_pid()));
}

}  // namespace
