/*
 * Builds the list of note templates once and hands out the same list on each call. An entry pairs
 * what a picker shows (title, description, icon, accent, category) with what a new note starts
 * from (note title, subject, markdown body). The bodies are written as UTF-16 literals and turned
 * into QString by templateBody while the list is built. Nothing here fills in the bracketed hints
 * such as "[Concept Name]" or the blanks; they are plain text that goes into the body as it
 * stands.
 */
#include "models/notes/NoteTemplates.h"

namespace {

// Reads up to the terminating zero, since no length is passed, so a body must not contain a zero
// character of its own. The text is copied into the QString. The literals need their u prefix to
// match char16_t; signs outside the basic plane, such as the light bulb, take two units there and
// are still read as one character.
QString templateBody(const char16_t* text) { return QString::fromUtf16(text); }

} // namespace

// The reference stays good until the program's static objects are destroyed, so callers may keep
// pointers to entries. The entries are const and shared by all callers; one who wants to alter a
// body works on a copy.
const std::vector<NoteTemplateItem>& noteTemplates() {
    using Accent = NoteTemplateItem::Accent;
    using Glyph = NoteTemplateItem::Glyph;
    // Built on the first call; the language makes that safe when several threads arrive at once.
    // Entries are filled by position in the order of the struct's members: id, title, description,
    // icon, color, category, noteTitle, subject, markdown. Most of these are QString, so two
    // swapped values would still compile. The note title is separate from the heading inside the
    // body: the cheat sheet's note is called "High-Yield Formula Blueprint" while its text opens
    // with another heading. The pieces of a body are joined by the compiler with nothing between
    // them.
    static const std::vector<NoteTemplateItem> kTemplates{
        {QStringLiteral("cornell"), QStringLiteral("Cornell Note-Taking System"),
         QStringLiteral("The gold standard for lecture retention: Cue Column + Main Notes + Synthesis Summary."),
         Glyph::openBook, Accent::sky, QStringLiteral("Methodology"), QStringLiteral("Lecture Notes (Cornell Method)"),
         QStringLiteral("General Studies"), templateBody(
        u"# Lecture Notes (Cornell Method)\n"
        u"**Date:** [Today's Date] | **Faculty / Source:** [Standard Source]\n"
        u"\n"
        u"---\n"
        u"\n"
        u"### 💡 Core Objective & Context\n"
        u"> **Key Goal:** Master the core mechanisms, historical timeline, and exam-relevant exceptions of this topic.\n"
        u"\n"
        u"---\n"
        u"\n"
        u"### 📌 Cues & Questions (Left Column)\n"
        u"- What triggers this phenomenon?\n"
        u"- Landmark judgments or constitutional articles?\n"
        u"- Key dates, treaties, or statutory bodies?\n"
        u"\n"
        u"---\n"
        u"\n"
        u"### 📝 Detailed Notes (Right Column)\n"
        u"1. **Foundational Definition:**\n"
        u"   - \n"
        u"2. **Step-by-step Mechanism:**\n"
        u"   - \n"
        u"3. **Analytical Connections & Real-world Impact:**\n"
        u"   - \n"
        u"\n"
        u"---\n"
        u"\n"
        u"### 🔑 High-Yield Keywords & Traps\n"
        u"- `#Keyword1`: \n"
        u"- `#Keyword2`: \n"
        u"- ⚠️ **Exam Trap:** Do not confuse Concept A with Concept B.\n"
        u"\n"
        u"---\n"
        u"\n"
        u"### ⚡ Executive Summary (Quick 3-Sentence Recap)\n"
        u"- **Point 1:** \n"
        u"- **Point 2:** \n"
        u"- **Point 3:** \n")},
        {QStringLiteral("cheat_sheet"), QStringLiteral("Exam Revision & Formula Sheet"),
         QStringLiteral("Ultra high-yield blueprint for fast last-minute revision, formula cramming, and mnemonics."),
         Glyph::layers, Accent::orange, QStringLiteral("Revision"), QStringLiteral("High-Yield Formula Blueprint"),
         QStringLiteral("Quantitative / Science"), templateBody(
        u"# ⚡ High-Yield Formula & Cheat Sheet\n"
        u"*Strictly focused on must-remember equations, constants, and elimination traps.*\n"
        u"\n"
        u"---\n"
        u"\n"
        u"### ⚠️ Exam Trap Warning\n"
        u"> Do not forget unit conversion before calculation (e.g. km/h to m/s)!\n"
        u"\n"
        u"---\n"
        u"\n"
        u"### 1. Essential Formulas\n"
        u"- **Formula 1:** `x = (-b ± √(b² - 4ac)) / (2a)`\n"
        u"- **Formula 2:** `E = mc²`\n"
        u"- **Formula 3:** \n"
        u"\n"
        u"---\n"
        u"\n"
        u"### 2. Universal Constants & Values\n"
        u"- Constant A: \n"
        u"- Constant B: \n"
        u"\n"
        u"---\n"
        u"\n"
        u"### 3. Memory Mnemonics\n"
        u"- **Mnemonic:** \n"
        u"  - Meaning: \n"
        u"\n"
        u"---\n"
        u"\n"
        u"### 4. Rapid Elimination Tricks for Prelims\n"
        u"- Check option units first.\n"
        u"- Extreme words (\"Always\", \"Never\", \"Only\") are 80% incorrect in multi-statement questions.\n")},
        {QStringLiteral("feynman"), QStringLiteral("Feynman Technique Explainer"),
         QStringLiteral("Explain complex concepts so simply that a 5-year-old would understand it."), Glyph::brain,
         Accent::violet, QStringLiteral("Deep Learning"), QStringLiteral("Concept Mastery (Feynman)"),
         QStringLiteral("Core Concepts"), templateBody(
        u"# 🧠 Feynman Technique: [Concept Name]\n"
        u"\n"
        u"### 1. Concept in One Sentence\n"
        u"> [State the concept cleanly without using jargon or technical buzzwords]\n"
        u"\n"
        u"---\n"
        u"\n"
        u"### 2. Simple Analogy (Explain to a Beginner)\n"
        u"- Imagine if: \n"
        u"- It works just like: \n"
        u"\n"
        u"---\n"
        u"\n"
        u"### 3. Step-by-Step Breakdown\n"
        u"1. **Stage 1:** \n"
        u"2. **Stage 2:** \n"
        u"3. **Stage 3:** \n"
        u"\n"
        u"---\n"
        u"\n"
        u"### 4. Identified Gaps & Weak Spots (Where did I hesitate?)\n"
        u"- [ ] Need to re-read: \n"
        u"- [ ] Clarify the exact difference between: \n"
        u"\n"
        u"---\n"
        u"\n"
        u"### 5. Final Synthesis\n"
        u"- Why this matters for the upcoming exam: \n")},
        {QStringLiteral("error_log"), QStringLiteral("Mock Test Error Analysis Log"),
         QStringLiteral("Turn every test mistake into permanent retention and avoid repeat traps on exam day."),
         Glyph::target, Accent::red, QStringLiteral("Analysis"), QStringLiteral("Error Log: [Mock Test #]"),
         QStringLiteral("Mock Test Review"), templateBody(
        u"# 🎯 Mock Test Error Notebook: [Test Name / Number]\n"
        u"**Score:** ___ / ___ | **Accuracy:** ___%\n"
        u"\n"
        u"---\n"
        u"\n"
        u"### 1. Silly Mistakes (Calculation / Misread Question)\n"
        u"- **Q. __:** Misread \"Not Correct\" as \"Correct\".\n"
        u"  - *Correction:* Circle negative words in the question stem before looking at options.\n"
        u"- **Q. __:** \n"
        u"\n"
        u"---\n"
        u"\n"
        u"### 2. Knowledge Gaps (Conceptual Blindspots)\n"
        u"- **Topic:** \n"
        u"  - *What I thought:* \n"
        u"  - *Correct Fact:* \n"
        u"  - *Source / Page:* \n"
        u"\n"
        u"---\n"
        u"\n"
        u"### 3. Guesswork Analysis\n"
        u"- Total Guesses: __\n"
        u"- Correct: __ | Incorrect: __\n"
        u"- Net Negative Marks Lost: __\n"
        u"\n"
        u"---\n"
        u"\n"
        u"### 4. High-Yield Action Item for Tomorrow\n"
        u"- [ ] Revise Chapter __\n"
        u"- [ ] Practice 20 questions on __\n")},
    };
    // Each line break in a body comes from an explicit \n, and a piece without one would run into
    // the next line. The blank line before each "---" matters as well: in Markdown, a line of text
    // directly above the dashes becomes a heading instead of being followed by a rule. When adding
    // an entry, keep both habits and end the body with \n, as the others do. Returning by
    // reference spares callers a copy of all the texts.
    return kTemplates;
}
