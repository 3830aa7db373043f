/*
 * Reads and writes a tracker through the shared subject_record helpers and computes its progress
 * from the topics. The progress is a stored number, so changing the topics field directly leaves
 * it stale; copyWith recomputes it.
 */
#include "models/revision/RevisionTracker.h"

#include "core/StrictRead.h"
#include "models/syllabus/SubjectRecord.h"

#include <cmath>

namespace {
constexpr std::string_view kTrackerRecord = "revision tracker";
} // namespace

RevisionTracker RevisionTracker::fromJson(const Json& map) {
    if (!map.is_object()) throw json::ReadError("revision tracker: not an object");
    RevisionTracker t;
    subject_record::readNames(map, t);
    const std::optional<int> progress = strict::optInt(map, kTrackerRecord, "progress");
    subject_record::readTopics(map, kTrackerRecord, t);
    // Only an absent progress is computed, so a stored 0 stays 0. The topics must be read before
    // this point.
    t.progress = progress ? *progress : calcProgress(t.topics);
    return t;
}

Json RevisionTracker::toJson() const { return subject_record::toJson(*this); }

RevisionTracker RevisionTracker::copyWith(QList<RevisionTopic> newTopics) const {
    RevisionTracker t;
    t.id = id;
    t.exam = exam;
    t.subject = subject;
    t.parentSubject = parentSubject;
    // Computed before the list is moved away in the next step.
    t.progress = calcProgress(newTopics);
    t.topics = std::move(newTopics);
    return t;
}

// A topic without subtopics with 2 stages done, plus a topic whose two subtopics have 3 and 5
// done, gives 10 of 15, so 67.
int RevisionTracker::calcProgress(const QList<RevisionTopic>& topics) {
    qint64 done = 0;
    qint64 possible = 0;
    for (const RevisionTopic& topic : topics) {
        if (topic.subtopics.isEmpty()) {
            done += topic.doneCount();
            possible += RevisionStages::kCount;
            continue;
        }
        for (const RevisionSubtopic& s : topic.subtopics) {
            done += s.doneCount();
            possible += RevisionStages::kCount;
        }
    }
    // With no topics there is nothing to divide by, and progress is 0.
    if (possible == 0) return 0;
    // Division first, then the percentage: 1 of 40 is 2.5 and rounds to 3.
    return int(std::round(double(done) / double(possible) * 100.0));
}
