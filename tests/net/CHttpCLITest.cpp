// The download client with a server that sends prepared responses.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMetaMethod>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <string>

#include "harness/Server.h"
#include "net/Download.h"
#include "net/ScriptedServer.h"

namespace {

using hx_test::Client;
using hx_test::neverEnded;
using hx_test::Outcome;
using hx_test::RunLoop;
using hx_test::ScriptedServer;

ScriptedServer::Response Page(const std::string& body) {
    return {"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\nConnection: close\r\n\r\n" + body};
}

// Sends a part of the body and keeps the connection open.
const ScriptedServer::Response unfinished = {"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nbegun",
                                             true};

TEST(Download, SendsFourHeaders) {
    const ScriptedServer server({Page("body")});
    EXPECT_EQ(Client(server.Url("/a/b?c=d")).Download(), (Outcome{0, "body"}));
    ASSERT_EQ(server.Requests().size(), 1U);
    EXPECT_TRUE(server.Requests()[0].starts_with("GET /a/b?c=d HTTP/1.1\r\n"));
    EXPECT_EQ(server.Header("Connection"), "Keep-Alive");
    EXPECT_EQ(server.Header("Accept"), "text/*");
    EXPECT_EQ(server.Header("User-Agent"), "Corvane-Application");
    EXPECT_EQ(server.Header("Host"), "127.0.0.1:" + std::to_string(server.Port()));
}

TEST(Download, SendsPortOfUrlInHostHeader) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://files.example:8080/x", "files.example:8080"},
        {"http://files.example:80/x", "files.example:80"},
        {"http://files.example/x", "files.example"},
        {"http://[::1]:8080/x", "::1:8080"},
        {"http://someone:secret@files.example:81/x", "files.example:81"}};
    for (const auto& [url, host] : cases) {
        // As a proxy, the server receives requests for any host.
        const ScriptedServer proxy({Page("")});
        EXPECT_EQ(Client(url, proxy.Port()).Download().status, 0);
        EXPECT_EQ(proxy.Header("Host"), host);
    }
}

TEST(Download, ParsesUrlInTolerantMode) {
    const ScriptedServer server({Page("body")});
    EXPECT_EQ(Client(server.Url("/two words")).Download().status, 0);
    EXPECT_TRUE(server.Requests().at(0).starts_with("GET /two%20words HTTP/1.1\r\n"));
}

TEST(Download, FailsWithoutServer) {
    Client client("http://127.0.0.1:" + std::to_string(hx_test::FreePort()) + "/");
    client.http.m_data = "before";
    EXPECT_EQ(client.Download(), (Outcome{1, ""}));
}

TEST(Download, FailsForInvalidUrl) {
    for (const char* url : {"", "http://", "nonsense", "gopher://127.0.0.1/"})
        EXPECT_EQ(Client(url).Download().status, 1) << url;
}

TEST(Download, KeepsPartOfTruncatedBody) {
    const ScriptedServer server({{unfinished.bytes}});
    EXPECT_EQ(Client(server.Url("/")).Download(), (Outcome{1, "begun"}));
}

TEST(Download, FailsForEmptyResponse) {
    // Qt can retry.
    const ScriptedServer server({{""}, {""}, {""}});
    EXPECT_EQ(Client(server.Url("/")).Download(), (Outcome{1, ""}));
}

TEST(Download, WorksRepeatedly) {
    const ScriptedServer server({Page("one"), Page("two")});
    Client client(server.Url("/"));
    EXPECT_EQ(client.Download().body, "one");
    EXPECT_EQ(client.Download().body, "two");
}

TEST(Download, ConnectsProgressSlot) {
    const ScriptedServer server({Page("body")});
    Client client(server.Url("/"));
    client.http.downloadFile();
    // Returns whether a connection existed.
    EXPECT_TRUE(QObject::disconnect(client.http.m_reply, SIGNAL(downloadProgress(qint64, qint64)),
                                    &client.http, nullptr));
    EXPECT_EQ(RunLoop(client.loop), 0);
}

void WaitForData(const CHttpCLI& http) {
    QEventLoop waiting;
    QObject::connect(http.m_reply, &QNetworkReply::readyRead, &waiting, &QEventLoop::quit);
    EXPECT_NE(RunLoop(waiting), neverEnded);
}

bool IsDeleted(const QPointer<QNetworkReply>& reply) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return reply.isNull();
}

TEST(Reply, IsDeletedAfterSuccessAndFailure) {
    const ScriptedServer server({Page("body"), {unfinished.bytes}});
    Client client(server.Url("/"));
    for (const int status : {0, 1}) {
        client.http.downloadFile();
        const QPointer<QNetworkReply> reply = client.http.m_reply;
        EXPECT_EQ(RunLoop(client.loop), status);
        EXPECT_TRUE(IsDeleted(reply));
    }
}

TEST(Reply, IsDeletedAfterCancel) {
    const ScriptedServer server({unfinished});
    Client client(server.Url("/"));
    client.http.downloadFile();
    const QPointer<QNetworkReply> reply = client.http.m_reply;
    QTimer::singleShot(0, [&] { client.Cancel(); });
    EXPECT_EQ(RunLoop(client.loop), 1);
    EXPECT_TRUE(IsDeleted(reply));
}

TEST(Reply, IsIgnoredAndDeletedWhenStale) {
    const ScriptedServer quick({Page("first")});
    const ScriptedServer slow({unfinished});
    Client client(quick.Url("/"));
    client.http.downloadFile();
    const QPointer<QNetworkReply> first = client.http.m_reply;
    bool finished = false;
    QObject::connect(first, &QNetworkReply::finished, [&] { finished = true; });
    client.http.m_url = QString::fromStdString(slow.Url("/"));
    client.http.downloadFile();
    EXPECT_NE(client.http.m_reply, first);
    EXPECT_EQ(RunLoop(client.loop, 1000), neverEnded);
    EXPECT_TRUE(finished);
    EXPECT_TRUE(IsDeleted(first));
    EXPECT_NE(client.http.m_reply, nullptr);
    EXPECT_TRUE(client.http.m_data.isEmpty());
}

TEST(Reply, EndsLoopBeforeOlderReply) {
    const ScriptedServer slow({unfinished});
    const ScriptedServer quick({Page("second")});
    Client client(slow.Url("/"));
    client.http.downloadFile();
    client.http.m_url = QString::fromStdString(quick.Url("/"));
    EXPECT_EQ(client.Download(), (Outcome{0, "second"}));
    EXPECT_EQ(client.http.m_reply, nullptr);
}

TEST(Cancel, EndsLoopAndKeepsData) {
    const ScriptedServer server({unfinished});
    Client client(server.Url("/"));
    client.http.m_data = "before";
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, SIGNAL(timeout()), &client.http, SLOT(cancelDownload()));
    timer.start(200);
    EXPECT_EQ(client.Download(), (Outcome{1, "before"}));
    EXPECT_TRUE(client.http.m_cancelled);
    EXPECT_EQ(client.http.m_reply, nullptr);
}

TEST(Cancel, IsClearedByNextDownload) {
    const ScriptedServer server({Page("first"), unfinished, Page("second")});
    Client client(server.Url("/"));
    client.Cancel();
    EXPECT_TRUE(client.http.m_cancelled);
    EXPECT_EQ(client.Download(), (Outcome{0, "first"}));
    EXPECT_FALSE(client.http.m_cancelled);
    client.http.downloadFile();
    WaitForData(client.http);
    client.Cancel();
    EXPECT_EQ(client.Download(), (Outcome{0, "second"}));
}

TEST(Cancel, LeavesLoopWaitingWhenLoopStartsLater) {
    const ScriptedServer server({unfinished});
    Client client(server.Url("/"));
    client.http.downloadFile();
    client.Cancel();
    EXPECT_EQ(client.http.m_reply, nullptr);
    EXPECT_EQ(RunLoop(client.loop, 500), neverEnded);
}

TEST(Client, HasNoTimeout) {
    Client client("http://127.0.0.1/");
    EXPECT_EQ(RunLoop(client.loop, 300), neverEnded);
}

TEST(Client, LeavesLoopRunningWhenDestroyedInFlight) {
    const ScriptedServer server({unfinished});
    QEventLoop loop;
    auto http = std::make_unique<CHttpCLI>(QString::fromStdString(server.Url("/")), false,
                                           QString(), 0, &loop);
    http->downloadFile();
    WaitForData(*http);
    http.reset();
    EXPECT_EQ(RunLoop(loop, 300), neverEnded);
}

TEST(Client, StartsIdle) {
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

TEST(Client, HasFourSlotsInOrder) {
    const QMetaObject& meta = CHttpCLI::staticMetaObject;
    EXPECT_STREQ(meta.className(), "CHttpCLI");
    ASSERT_EQ(meta.methodCount() - meta.methodOffset(), 4);
    EXPECT_EQ(meta.propertyCount(), meta.propertyOffset());
    // Qt uses the name qlonglong for qint64.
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
