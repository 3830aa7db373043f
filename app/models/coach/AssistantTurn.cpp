#include "models/coach/AssistantTurn.h"

QString AssistantTurn::cutForSending(const QString& text) {
    if (text.size() <= kMaxSentLength) return text;
    qsizetype end = kMaxSentLength;
    if (text.at(end - 1).isHighSurrogate() && text.at(end).isLowSurrogate()) --end;
    return text.left(end);
}

Json AssistantTurn::toJson() const {
    Json out = Json::object();
    out["role"] = json::toStd(role);
    out["text"] = json::toStd(cutForSending(text));
    return out;
}
