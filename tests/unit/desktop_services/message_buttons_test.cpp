/*
 * Checks how the JSON arguments of a message box are turned into buttons, answers and a kind.
 * message_buttons_from accepts a preset name, an object of custom labels or nothing, and returns
 * either the button set or an error quoting the input; answer_for then maps the role of a pressed
 * button to the text handed back. message_kind_from follows the same pattern of an optional
 * pointer and a refusal.
 */
#include "services/dialog/message_buttons.h"

#include <gtest/gtest.h>

namespace dialog {
namespace {

using nlohmann::json;

// Labels and answers are kept apart because presets differ in them: the button reads OK but
// answers Ok. closed_answer is the set's fallback, equal to the declining button's answer where
// there is one, else to that of the only button.
struct ButtonCase {
  const char* name;
  std::optional<json> buttons;  // nullopt: the argument is absent
  std::vector<std::string> labels;
  std::vector<std::string> answers;
  std::string closed_answer;
};

std::vector<std::string> labels_of(const MessageButtons& set) {
  std::vector<std::string> labels;
  for (const auto& button : set.buttons) labels.push_back(button.label);
  return labels;
}

std::vector<std::string> answers_of(const MessageButtons& set) {
  std::vector<std::string> answers;
  for (const auto& button : set.buttons) answers.push_back(button.answer);
  return answers;
}

TEST(MessageButtons, EachFormGivesItsButtonsAndAnswers) {
  // Buttons come in a fixed order by role, declining first and confirming last, whatever order the
  // argument uses: ok "Send back" with cancel "Keep_editing" gives Keep_editing first.
  const ButtonCase cases[] = {
      {"absent", std::nullopt, {"OK"}, {"Ok"}, "Ok"},
      {"null", json(nullptr), {"OK"}, {"Ok"}, "Ok"},
      {"Ok", json("Ok"), {"OK"}, {"Ok"}, "Ok"},
      {"OkCancel", json("OkCancel"), {"Cancel", "OK"}, {"Cancel", "Ok"}, "Cancel"},
      {"YesNo", json("YesNo"), {"No", "Yes"}, {"No", "Yes"}, "No"},
      {"YesNoCancel", json("YesNoCancel"), {"Cancel", "No", "Yes"}, {"Cancel", "No", "Yes"}, "Cancel"},
      // Custom labels answer with themselves, underscores and all.
      {"custom pair", json{{"ok", "Send back"}, {"cancel", "Keep_editing"}}, {"Keep_editing", "Send back"},
       {"Keep_editing", "Send back"}, "Keep_editing"},
      {"custom ok", json{{"ok", "Got it"}}, {"Got it"}, {"Got it"}, "Got it"},
      {"custom yes/no", json{{"yes", "Install"}, {"no", "Later"}}, {"Later", "Install"}, {"Later", "Install"}, "Later"},
      {"custom yes/no/cancel", json{{"yes", "Y"}, {"no", "N"}, {"cancel", "C"}}, {"C", "N", "Y"}, {"C", "N", "Y"}, "C"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An absent argument is a null pointer, while a JSON null is a pointer to a null value. Both
    // must lead to the single OK button.
    const auto set = message_buttons_from(c.buttons ? &*c.buttons : nullptr);
    ASSERT_TRUE(set.has_value()) << set.error();
    EXPECT_EQ(labels_of(*set), c.labels);
    EXPECT_EQ(answers_of(*set), c.answers);
    EXPECT_EQ(set->closed_answer, c.closed_answer);
  }
}

TEST(MessageButtons, MalformedFormsAreRefusedWithWhatWasFound) {
  const json cases[] = {
      json("yesno"),  // names are case-sensitive
      json("Maybe"),
      json(3),
      json::array({"Yes", "No"}),
      json::object(),
      json{{"cancel", "Stop"}},                          // a cancel label needs an OK label
      json{{"ok", "Go"}, {"no", "Stop"}},                // mixed sets
      json{{"ok", 1}, {"cancel", "Stop"}},               // labels are texts
      json{{"ok", "Go"}, {"cancel", "Stop"}, {"x", ""}}, // unknown member
  };
  for (const auto& buttons : cases) {
    const auto set = message_buttons_from(&buttons);
    ASSERT_FALSE(set.has_value()) << buttons.dump();
    // The error must quote the refused value as compact JSON, so the name yesno appears with its
    // quotes and the number as plain 3.
    EXPECT_NE(set.error().find("found " + buttons.dump()), std::string::npos) << set.error();
  }
}

TEST(MessageButtons, AnswerForRoleFallsBackToTheClosedAnswer) {
  const json yes_no("YesNo");
  const auto set = message_buttons_from(&yes_no);
  ASSERT_TRUE(set.has_value());
  EXPECT_EQ(answer_for(*set, ButtonRole::Yes), "Yes");
  EXPECT_EQ(answer_for(*set, ButtonRole::No), "No");
  // A role the box does not show declines.
  EXPECT_EQ(answer_for(*set, ButtonRole::Ok), "No");

  const json custom{{"ok", "Discard"}, {"cancel", "Keep"}};
  const auto pair = message_buttons_from(&custom);
  ASSERT_TRUE(pair.has_value());
  // With custom labels the lookup still goes by role, and the answer is the label given for it.
  EXPECT_EQ(answer_for(*pair, ButtonRole::Ok), "Discard");
  EXPECT_EQ(answer_for(*pair, ButtonRole::Cancel), "Keep");
}

TEST(MessageKind, KnownKindsAbsentMeansInfoOthersRefused) {
  const std::pair<json, MessageKind> known[] = {
      {json("info"), MessageKind::Info}, {json("warning"), MessageKind::Warning}, {json("error"), MessageKind::Error}};
  // An expected value compares equal to a kind only if it holds one, so a refusal fails here too.
  for (const auto& [text, kind] : known) EXPECT_EQ(message_kind_from(&text), kind) << text.dump();
  EXPECT_EQ(message_kind_from(nullptr), MessageKind::Info);
  // "Error" differs from the accepted "error" only in its capital, so kinds are case-sensitive
  // like the preset names.
  for (const json& bad : {json("Error"), json("question"), json(1)}) EXPECT_FALSE(message_kind_from(&bad).has_value()) << bad.dump();
}

}  // namespace
}  // namespace dialog
