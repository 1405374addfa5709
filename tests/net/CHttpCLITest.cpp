// The client's steps, against servers that answer as they are told.
#include <gtest/gtest.h>

#include <QMetaMethod>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <memory>
#include <string>

#include "harness/Server.h"
#include "net/Download.h"
#include "net/ScriptedServer.h"

namespace {

using hx_test::Client;
using hx_test::NeverEnded;
using hx_test::RunLoop;
using hx_test::ScriptedServer;
using Answer = ScriptedServer::Answer;

Answer Page(const std::string& body) {
    return {"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\nConnection: close\r\n\r\n" + body};
}

// Promises more than it sends, and leaves it at that.
const Answer unfinished = {"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nbegun", true};

TEST(Download, AsksWithItsFourHeaders) {
    const ScriptedServer server({Page("body")});
    Client client(server.Url("/a/b?c=d"));
    const auto outcome = client.Download();
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.body, "body");
    ASSERT_EQ(server.Requests().size(), 1U);
    EXPECT_TRUE(server.Requests()[0].starts_with("GET /a/b?c=d HTTP/1.1\r\n"));
    EXPECT_EQ(server.Header("Connection"), "Keep-Alive");
    EXPECT_EQ(server.Header("Accept"), "text/*");
    EXPECT_EQ(server.Header("User-Agent"), "Corvane-Application");
    EXPECT_EQ(server.Header("Host"), "127.0.0.1:" + std::to_string(server.Port()));
}

// The server stands in for a proxy, so that any host and port can be asked for.
std::string HostSentFor(const std::string& url) {
    const ScriptedServer proxy({Page("")});
    Client client(url, proxy.Port());
    EXPECT_EQ(client.Download().status, 0);
    return proxy.Header("Host");
}

TEST(Download, SendsThePortThatTheUrlSpellsOut) {
    EXPECT_EQ(HostSentFor("http://files.example:8080/x"), "files.example:8080");
    EXPECT_EQ(HostSentFor("http://files.example:80/x"), "files.example:80");
    EXPECT_EQ(HostSentFor("http://files.example/x"), "files.example");
    EXPECT_EQ(HostSentFor("http://[::1]:8080/x"), "::1:8080");
    EXPECT_EQ(HostSentFor("http://someone:secret@files.example:81/x"), "files.example:81");
}

TEST(Download, ReadsTheUrlTolerantly) {
    const ScriptedServer server({Page("body")});
    Client client(server.Url("/two words"));
    EXPECT_EQ(client.Download().status, 0);
    EXPECT_TRUE(server.Requests().at(0).starts_with("GET /two%20words HTTP/1.1\r\n"));
}

TEST(Download, FailsWhereNobodyListens) {
    Client client("http://127.0.0.1:" + std::to_string(hx_test::FreePort()) + "/");
    client.http.m_data = "before";
    const auto outcome = client.Download();
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.body, "");
}

TEST(Download, FailsForWhatIsNoUrl) {
    for (const char* url : {"", "http://", "nonsense", "gopher://127.0.0.1/"})
        EXPECT_EQ(Client(url).Download().status, 1) << url;
}

TEST(Download, KeepsWhatCameOfATransferThatIsCut) {
    const ScriptedServer server({{"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nbegun"}});
    const auto outcome = Client(server.Url("/")).Download();
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.body, "begun");
}

TEST(Download, FailsWhenTheServerSaysNothing) {
    // Qt may try a second time.
    const ScriptedServer server({{""}, {""}, {""}});
    const auto outcome = Client(server.Url("/")).Download();
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.body, "");
}

// True once data of the reply in flight has come.
void WaitForData(CHttpCLI& http) {
    QEventLoop waiting;
    QObject::connect(http.m_reply, &QNetworkReply::readyRead, &waiting, &QEventLoop::quit);
    EXPECT_NE(RunLoop(waiting), NeverEnded);
}

TEST(Cancel, InFlightEndsTheLoopAndLeavesTheDataAlone) {
    const ScriptedServer server({unfinished});
    Client client(server.Url("/"));
    client.http.m_data = "before";
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, SIGNAL(timeout()), &client.http, SLOT(cancelDownload()));
    timer.start(200);
    const auto outcome = client.Download();
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.body, "before");
    EXPECT_TRUE(client.http.m_cancelled);
    EXPECT_EQ(client.http.m_reply, nullptr);
}

TEST(Cancel, BeforeADownloadIsForgotten) {
    const ScriptedServer server({Page("body")});
    Client client(server.Url("/"));
    EXPECT_FALSE(client.http.m_cancelled);
    client.Cancel();
    EXPECT_TRUE(client.http.m_cancelled);
    const auto outcome = client.Download();
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.body, "body");
    EXPECT_FALSE(client.http.m_cancelled);
}

TEST(Cancel, BetweenDownloadAndLoopLeavesTheLoopWaiting) {
    const ScriptedServer server({unfinished});
    Client client(server.Url("/"));
    client.http.downloadFile();
    client.Cancel();
    EXPECT_EQ(client.http.m_reply, nullptr);
    EXPECT_EQ(RunLoop(client.loop, 500), NeverEnded);
}

TEST(Cancel, IsFollowedByAFreshDownload) {
    const ScriptedServer server({unfinished, Page("second")});
    Client client(server.Url("/"));
    client.http.downloadFile();
    WaitForData(client.http);
    client.Cancel();
    const auto outcome = client.Download();
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.body, "second");
}

TEST(Overlap, OnlyTheNewestDownloadEndsTheLoop) {
    const ScriptedServer quick({Page("first")});
    const ScriptedServer slow({unfinished});
    Client client(quick.Url("/"));
    client.http.downloadFile();
    QNetworkReply* first = client.http.m_reply;
    bool firstFinished = false;
    QObject::connect(first, &QNetworkReply::finished, [&] { firstFinished = true; });
    client.http.m_url = QString::fromStdString(slow.Url("/"));
    client.http.downloadFile();
    EXPECT_NE(client.http.m_reply, first);
    EXPECT_EQ(RunLoop(client.loop, 1000), NeverEnded);
    EXPECT_TRUE(firstFinished);
    EXPECT_NE(client.http.m_reply, nullptr);
    EXPECT_TRUE(client.http.m_data.isEmpty());
}

TEST(Overlap, TheNewestWinsThoughAnOlderOneIsStillInFlight) {
    const ScriptedServer slow({unfinished});
    const ScriptedServer quick({Page("second")});
    Client client(slow.Url("/"));
    client.http.downloadFile();
    client.http.m_url = QString::fromStdString(quick.Url("/"));
    const auto outcome = client.Download();
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.body, "second");
    EXPECT_EQ(client.http.m_reply, nullptr);
}

TEST(Client, ServesManyDownloads) {
    const ScriptedServer server({Page("one"), Page("two")});
    Client client(server.Url("/"));
    EXPECT_EQ(client.Download().body, "one");
    EXPECT_EQ(client.Download().body, "two");
}

TEST(Client, HasNoTimeOut) {
    Client client("http://127.0.0.1/");
    EXPECT_EQ(RunLoop(client.loop, 300), NeverEnded);
}

TEST(Client, MayBeDestroyedInFlightAndThenLeavesTheLoopAlone) {
    const ScriptedServer server({unfinished});
    QEventLoop loop;
    auto http = std::make_unique<CHttpCLI>(QString::fromStdString(server.Url("/")), false,
                                           QString(), 0, &loop);
    http->downloadFile();
    WaitForData(*http);
    http.reset();
    EXPECT_EQ(RunLoop(loop, 300), NeverEnded);
}

TEST(Client, StartsIdleWithWhatItWasGiven) {
    QEventLoop loop;
    QObject parent;
    const CHttpCLI http(QStringLiteral("http://x/"), false, QStringLiteral("proxy"), 1, &loop,
                        &parent);
    EXPECT_EQ(http.m_url, QStringLiteral("http://x/"));
    EXPECT_EQ(http.m_eventLoop, &loop);
    EXPECT_FALSE(http.m_cancelled);
    EXPECT_TRUE(http.m_data.isEmpty());
    EXPECT_EQ(http.m_manager->parent(), &http);
    EXPECT_EQ(http.m_reply, nullptr);
    EXPECT_EQ(http.parent(), &parent);
}

TEST(MetaObject, ListsFourSlotsInTheirOrderAndNothingElse) {
    const QMetaObject& meta = CHttpCLI::staticMetaObject;
    EXPECT_STREQ(meta.className(), "CHttpCLI");
    ASSERT_EQ(meta.methodCount() - meta.methodOffset(), 4);
    EXPECT_EQ(meta.propertyCount(), meta.propertyOffset());
    // Qt's name of qint64 is qlonglong.
    const struct {
        const char* signature;
        QMetaMethod::Access access;
        QList<QByteArray> parameters;
    } expected[] = {{"downloadFile()", QMetaMethod::Public, {}},
                    {"cancelDownload()", QMetaMethod::Private, {}},
                    {"OnRequestFinished(QNetworkReply*)", QMetaMethod::Private, {"reply"}},
                    {"OnUpdateDownloadProgress(qlonglong,qlonglong)",
                     QMetaMethod::Private,
                     {"bytesReceived", "bytesTotal"}}};
    for (int i = 0; i < 4; ++i) {
        const QMetaMethod method = meta.method(meta.methodOffset() + i);
        EXPECT_EQ(method.methodType(), QMetaMethod::Slot);
        EXPECT_EQ(method.methodSignature(), expected[i].signature);
        EXPECT_EQ(method.access(), expected[i].access) << expected[i].signature;
        EXPECT_EQ(method.parameterNames(), expected[i].parameters) << expected[i].signature;
    }
}

}  // namespace
