/*
 * Filters a server answer down to the questions that can be shown, telling apart an unusable
 * answer (nullopt), a broken one (exception) and a usable list.
 */
#include "models/learning/QuizQuestion.h"

#include "models/learning/LearningText.h"

#include <cmath>

std::optional<QList<QuizQuestion>> QuizQuestion::readAnswer(const Json& answer) {
    if (!answer.is_object()) return std::nullopt;
    const auto list = answer.find("questions");
    if (list == answer.end() || !list->is_array()) return std::nullopt;
    QList<QuizQuestion> out;
    for (const Json& element : *list) {
        if (!element.is_object()) throw json::ReadError("a quiz question is not an object");
        const auto options = element.find("options");
        const auto correct = element.find("correct");
        if (options == element.end() || !options->is_array()) continue;
        if (correct == element.end() || !correct->is_number()) continue;
        const double index = correct->get<double>();
        // Checked before the cast to int, which is undefined for values out of range. 2.0 is
        // accepted as 2, while 1.5 is left out.
        if (!std::isfinite(index) || std::trunc(index) != index || std::fabs(index) > 1e6) continue;
        QuizQuestion question;
        question.q = learning_text::text(element, {"q"});
        for (const Json& option : *options) question.options << json::textForm(option);
        question.correct = int(index);
        question.explanation = learning_text::text(element, {"explanation"});
        out.append(question);
    }
    // Questions came but none can be shown: the built-in quiz is better than an empty one.
    if (!list->empty() && out.isEmpty()) return std::nullopt;
    // An answer whose list was empty from the start returns an empty list here, not nullopt.
    return out;
}
