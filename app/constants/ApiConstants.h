#pragma once
#include <QString>

class ApiConstants {
public:
    static QString popupVote(const QString& id);    // "/popups/<id>/vote"
    static QString popupDismiss(const QString& id); // "/popups/<id>/dismiss"
    // An id as one percent-encoded path segment ("a/b c" -> "a%2Fb%20c"). Every path built from an id uses it.
    static QString segment(const QString& id);
};
