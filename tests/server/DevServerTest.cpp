// strivora-devserver as a program: its options, its health route and its request log.
#include "TaskRunner.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

using testing_support::waitUntil;

namespace {

QString devServerProgram() { return QCoreApplication::applicationDirPath() + "/strivora-devserver"; }

class DevServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!QFileInfo::exists(devServerProgram())) GTEST_SKIP() << "strivora-devserver is not built";
    }

    void TearDown() override {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            process.waitForFinished(3000);
        }
    }

    // Starts the program and returns the port from its first line (0 when it did not say it listens).
    quint16 launch(const QStringList& arguments) {
        process.setProgram(devServerProgram());
        process.setArguments(arguments);
        process.start();
        if (!process.waitForStarted(5000)) return 0;
        static const QRegularExpression listening(
            QStringLiteral("^strivora-devserver listening on http://127\\.0\\.0\\.1:(\\d+)/api/app/v1\n"));
        QRegularExpressionMatch match;
        waitUntil([&] {
            output += process.readAllStandardOutput();
            match = listening.match(QString::fromUtf8(output));
            return match.hasMatch() || process.state() == QProcess::NotRunning;
        });
        return match.hasMatch() ? quint16(match.captured(1).toUInt()) : 0;
    }

    QNetworkReply* send(const QByteArray& method, const QString& url, const QByteArray& body = {},
                        const QByteArray& authorization = {}) {
        QNetworkRequest request{QUrl(url)};
        if (!authorization.isEmpty()) request.setRawHeader("Authorization", authorization);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        QNetworkReply* reply = body.isEmpty() ? nam.sendCustomRequest(request, method)
                                              : nam.sendCustomRequest(request, method, body);
        reply->setParent(&nam);
        EXPECT_TRUE(waitUntil([reply] { return reply->isFinished(); }));
        return reply;
    }

    // Waits until the log holds `count` request lines after the first one, and returns them.
    QStringList logLines(int count) {
        QStringList lines;
        waitUntil([&] {
            output += process.readAllStandardOutput();
            lines = QString::fromUtf8(output).split('\n', Qt::SkipEmptyParts).mid(1);
            return lines.size() >= count;
        });
        return lines;
    }

    QProcess process;
    QByteArray output;
    QNetworkAccessManager nam;
};

} // namespace

TEST_F(DevServerTest, AnswersHealthAndLogsOneLinePerRequestWithoutSecrets) {
    const quint16 port = launch({"--port", "0", "--seed-demo"});
    ASSERT_NE(port, 0) << output.constData();
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);

    for (const QString& path : {QStringLiteral("/api/app/v1/health"), QStringLiteral("/health")}) {
        QNetworkReply* health = send("GET", base + path);
        EXPECT_EQ(health->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        EXPECT_EQ(health->readAll(), R"({"status":"ok"})");
    }
    QNetworkReply* missing =
        send("GET", base + "/api/app/v1/no-such-thing?page=2&access_token=qwerty&resetToken=zxcv", {},
             "Bearer very-secret-token");
    EXPECT_EQ(missing->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 404);
    send("POST", base + "/api/app/v1/auth/login", R"({"email":"demo@strivora.app","password":"demo1234"})");

    const QStringList lines = logLines(4);
    ASSERT_GE(lines.size(), 4) << output.constData();
    EXPECT_EQ(lines[0], "GET /api/app/v1/health 200");
    EXPECT_EQ(lines[1], "GET /health 200");
    EXPECT_EQ(lines[2], "GET /api/app/v1/no-such-thing?page=2&access_token=***&resetToken=*** 404");
    EXPECT_TRUE(lines[3].startsWith("POST /api/app/v1/auth/login ")) << lines[3].toStdString();
    for (const char* secret : {"very-secret-token", "qwerty", "zxcv", "demo1234", "Authorization"})
        EXPECT_FALSE(output.contains(secret)) << secret;
}

TEST_F(DevServerTest, RefusesABadPortAndABusyPort) {
    QProcess bad;
    bad.start(devServerProgram(), {"--port", "eighty"});
    ASSERT_TRUE(bad.waitForFinished(5000));
    EXPECT_EQ(bad.exitCode(), 2);
    EXPECT_TRUE(bad.readAllStandardError().contains("--port needs a number from 0 to 65535"));

    const quint16 port = launch({"--port", "0"});
    ASSERT_NE(port, 0);
    QProcess second;
    second.start(devServerProgram(), {"--port", QString::number(port)});
    ASSERT_TRUE(second.waitForFinished(5000));
    EXPECT_EQ(second.exitCode(), 1);
    EXPECT_TRUE(second.readAllStandardError().contains(QByteArray("cannot listen on 127.0.0.1:") +
                                                       QByteArray::number(port)));
}
