#pragma once
// strivora-devserver: the in-memory implementation of the API endpoints the app calls, one file per area.
// Each register* function adds its routes to the server; DevState holds the shared in-memory data.
#include "TestServer.h"
#include "core/Json.h"

#include <QHash>
#include <QString>

struct DevAccount {
    QString id;
    QString email;
    QString password;
    Json profile; // the user record as "/auth/me" answers it
};

struct DevState {
    QHash<QString, DevAccount> accountsByEmail;
    QHash<QString, QString> userIdByAccessToken;
    QHash<QString, QString> userIdByRefreshToken;
    QHash<QString, Json> todosByUser;          // user id -> array of to-dos
    Json flags = Json::object();
    Json branding = Json::object();
    int nextId = 1000;

    QString newId(const QString& prefix) { return prefix + QString::number(nextId++); }
    // The user id for the request's "Authorization: Bearer <token>", or empty.
    QString userFor(const testing_support::RecordedRequest& request) const;
};

// Adds the demo account (demo@strivora.app / demo1234).
void seedDemoAccount(DevState& state);

void registerHealthRoutes(testing_support::TestServer& server, DevState& state);
void registerAuthRoutes(testing_support::TestServer& server, DevState& state);
void registerSyncRoutes(testing_support::TestServer& server, DevState& state);
void registerNotificationRoutes(testing_support::TestServer& server, DevState& state);
void registerPromptRoutes(testing_support::TestServer& server, DevState& state);
