#pragma once
#include <QString>

class ApiConstants {
public:
    static QString popupVote(const QString& id);    // "/popups/<id>/vote"
    static QString popupDismiss(const QString& id); // "/popups/<id>/dismiss"
    // An id as one percent-encoded path segment ("a/b c" -> "a%2Fb%20c"). Every path built from an id uses it.
    // "." and ".." (which no encoding keeps from being read as dot segments) become "%252E" and "%252E%252E".
    static QString segment(const QString& id);
};
