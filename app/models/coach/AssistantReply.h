#pragma once
// The coach's answer: the reply text (trimmed, never empty) and the action lines the server reports having
// carried out for the user, in its order (never an empty line).
#include <QString>
#include <QStringList>

struct AssistantReply {
    QString reply;
    QStringList actions;
};
