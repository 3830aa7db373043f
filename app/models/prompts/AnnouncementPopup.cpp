/*
 * Reads an announcement leniently where a fallback exists and strictly for its flags and the
 * user's vote, then decides whether its button and poll have enough content to show. Missing texts
 * become empty or stay unset, and poll totals are handed to PollStats. Writing puts null for unset
 * values rather than leaving their keys out.
 */
#include "models/prompts/AnnouncementPopup.h"

#include "core/StrictRead.h"

AnnouncementPopup AnnouncementPopup::fromJson(const Json& map) {
    constexpr std::string_view record = "AnnouncementPopup";
    AnnouncementPopup popup;
    popup.id = strict::anyText(map, "id").value_or(QString());
    popup.title = strict::anyText(map, "title").value_or(QString());
    popup.body = strict::anyText(map, "body").value_or(QString());
    // The upper-casing lets later comparisons use one spelling: "announcement" and "Announcement"
    // both become "ANNOUNCEMENT".
    popup.kind = strict::anyText(map, "kind").value_or(QStringLiteral("ANNOUNCEMENT")).toUpper();
    popup.ctaLabel = strict::anyText(map, "ctaLabel");
    popup.ctaUrl = strict::anyText(map, "ctaUrl");
    popup.imageUrl = strict::anyText(map, "imageUrl");
    popup.pollQuestion = strict::anyText(map, "pollQuestion");
    // A value that is not a list leaves the options empty, and hasPoll() then answers false.
    if (const Json* options = strict::field(map, "pollOptions"); options && options->is_array()) {
        for (const Json& option : *options)
            if (!option.is_null()) popup.pollOptions << json::textForm(option);
    }
    popup.pollHideAfterVote = strict::boolean(map, record, "pollHideAfterVote", false);
    popup.userVotedOption = strict::optInt(map, record, "userVotedOption");
    // Results that are not a map are ignored, but a map that PollStats cannot read throws, and the
    // whole popup fails with it.
    if (const Json* results = strict::field(map, "pollResults"); results && results->is_object())
        popup.pollResults = PollStats::fromJson(*results);
    popup.showEveryTime = strict::boolean(map, record, "showEveryTime", false);
    return popup;
}

Json AnnouncementPopup::toJson() const {
    Json options = Json::array();
    for (const auto& option : pollOptions) options.push_back(json::toStd(option));
    Json out = Json::object();
    out["id"] = json::toStd(id);
    out["title"] = json::toStd(title);
    out["body"] = json::toStd(body);
    out["kind"] = json::toStd(kind);
    out["ctaLabel"] = strict::optionalText(ctaLabel);
    out["ctaUrl"] = strict::optionalText(ctaUrl);
    out["imageUrl"] = strict::optionalText(imageUrl);
    out["pollQuestion"] = strict::optionalText(pollQuestion);
    out["pollOptions"] = std::move(options);
    out["pollHideAfterVote"] = pollHideAfterVote;
    out["userVotedOption"] = userVotedOption ? Json(*userVotedOption) : Json(nullptr);
    out["pollResults"] = pollResults ? pollResults->toJson() : Json(nullptr);
    out["showEveryTime"] = showEveryTime;
    return out;
}

bool AnnouncementPopup::hasCta() const {
    // A button needs both a caption and a target, and a text of blanks counts as missing.
    return ctaLabel && ctaUrl && !ctaLabel->trimmed().isEmpty() && !ctaUrl->trimmed().isEmpty();
}

bool AnnouncementPopup::hasPoll() const {
    // A question alone is not a poll; at least one option must have been read.
    return pollQuestion && !pollQuestion->trimmed().isEmpty() && !pollOptions.isEmpty();
}
