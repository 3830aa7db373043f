#pragma once
// The notes area's log category ("strivora.notes"): the records, the content format and the notes service.
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcNotes)
