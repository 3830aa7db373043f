#pragma once
// One id made of several names (a syllabus subject's exam, parent and subject): each with "%" and "_"
// percent-encoded, joined by "_", so no two lists of names make the same id whatever the names hold ("JEE",
// "Maths", "Stats_2" is never "JEE", "Maths_Stats", "2"). Names without either read as themselves.
#include <QString>
#include <QStringList>

inline QString joinedId(const QStringList& names) {
    QStringList parts;
    for (QString name : names) parts << name.replace(u'%', QStringLiteral("%25")).replace(u'_', QStringLiteral("%5F"));
    return parts.join(u'_');
}
