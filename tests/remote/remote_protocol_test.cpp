// What the page may send and what the panel answers: the parser's refusals, the merging of commands, the
// secrets' helpers, the sweep's binary layout.

#include <cstring>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "remote/credentials.hpp"
#include "remote/remote_protocol.hpp"

namespace korvane::testing {
namespace {

TEST(RemoteProtocol, ThePagesCommandsBecomeRequests) {
    struct Case {
        const char *text;
        RemoteCommand expected;
    };
    const Case cases[] = {
        {R"({"t":"tune","id":1,"hz":7100000})", remote::Tune{7'100'000}},
        {R"({"t":"mode","id":2,"mode":"LSB"})", remote::SetMode{OperatingMode::Lsb}},
        {R"({"t":"filter","id":3,"filter":3})", remote::SetFilter{3}},
        {R"({"t":"vfo","id":4,"b":true})", remote::SelectVfo{true}},
        {R"({"t":"band","id":5,"band":2})", remote::SelectBand{2}},
        {R"({"t":"preamp","id":6,"level":2})", remote::SetPreamp{2}},
        {R"({"t":"agc","id":7,"speed":1})", remote::SetAgc{1}},
        {R"({"t":"af","id":8,"value":255})", remote::SetAfGain{255}},
        {R"({"t":"ptt","id":9,"on":true})", remote::Key{true}},
        {R"({"t":"take","id":10})", remote::TakeControl{}},
    };
    for (const Case &c : cases) {
        // A valid command parses into the page::Command alternative, and only its command payload
        // is compared with the expected request.
        const auto parsed = parse_page_message(c.text);
        ASSERT_TRUE(parsed) << c.text << ": " << parsed.error();
        const auto *command = std::get_if<page::Command>(&*parsed);
        ASSERT_NE(command, nullptr) << c.text;
        EXPECT_EQ(command->command, c.expected) << c.text;
    }
}

TEST(RemoteProtocol, AnythingMalformedIsRefusedWithAReason) {
    struct Case {
        const char *text;
        const char *reason;
    };
    // Reasons are compared verbatim. Valid JSON that is not an object reads as unreadable; hz of
    // 29,999, 74,800,001 and -5 are out of bounds while a string or 7.1e6 fails as not an integer;
    // mode names are case-sensitive, "LSB" passing and "usb" not; on must be a JSON boolean, not
    // 1; a known type still needs an id; an extra field nested five arrays deep makes the whole
    // message unreadable.
    const Case cases[] = {
        {"not json", "message illisible"},
        {"[1,2]", "message illisible"},
        {R"({"id":1,"hz":7100000})", "champ « t » absent"},
        {R"({"t":"tune","id":1,"hz":29999})", "« hz » hors limites"},
        {R"({"t":"tune","id":1,"hz":74800001})", "« hz » hors limites"},
        {R"({"t":"tune","id":1,"hz":-5})", "« hz » hors limites"},
        {R"({"t":"tune","id":1,"hz":"7100000"})", "« hz » doit être un nombre entier"},
        {R"({"t":"tune","id":1,"hz":7.1e6})", "« hz » doit être un nombre entier"},
        {R"({"t":"mode","id":1,"mode":"usb"})", "mode inconnu « usb »"},
        {R"({"t":"filter","id":1,"filter":4})", "« filter » hors limites"},
        {R"({"t":"band","id":1,"band":15})", "« band » hors limites"},
        {R"({"t":"att","id":1,"on":1})", "« on » doit être vrai ou faux"},
        {R"({"t":"format_disk","id":1})", "message inconnu « format_disk »"},
        {R"({"t":"tune","hz":7100000})", "champ « id » absent"},
        {R"({"t":"tune","id":1,"hz":7100000,"x":[[[[[1]]]]]})", "message illisible"},
    };
    for (const Case &c : cases) {
        const auto parsed = parse_page_message(c.text);
        ASSERT_FALSE(parsed) << c.text;
        EXPECT_EQ(parsed.error(), c.reason) << c.text;
    }
}

TEST(RemoteProtocol, CommandsOfOneKindShareASlotAndOnlyKeyingNeedsTheTransmitRight) {
    // Two tunes share a slot whatever their frequency, so a waiting command can be merged with a
    // newer one of its kind; a mode change has its own slot.
    EXPECT_EQ(command_slot(remote::Tune{1}), command_slot(remote::Tune{2}));
    EXPECT_NE(command_slot(remote::Tune{1}), command_slot(remote::SetMode{OperatingMode::Am}));
    EXPECT_TRUE(needs_transmit_right(remote::Key{true}));
    EXPECT_FALSE(needs_transmit_right(remote::Tune{1}));
    // command_text gives the human wording, the same one the server test expects in the audit's
    // detail.
    EXPECT_EQ(command_text(remote::Tune{7'100'000}), "fréquence 7 100 000 Hz");
}

TEST(RemoteProtocol, TheStateTellsEachSessionWhetherTheSeatIsItsOwn) {
    RemoteSnapshot snapshot;
    snapshot.seat_session = 7;
    snapshot.seat_account = "F4XYZ";
    // The same snapshot is serialised per session: the session id passed in decides whether the
    // seat reads "you" or "other", and the others are told the holder's account.
    const auto mine = nlohmann::json::parse(snapshot_json(snapshot, 7));
    const auto theirs = nlohmann::json::parse(snapshot_json(snapshot, 8));
    EXPECT_EQ(mine["seat"], "you");
    EXPECT_EQ(theirs["seat"], "other");
    EXPECT_EQ(theirs["seat_account"], "F4XYZ");
    // When the panel holds the seat, "panel" wins even for the session recorded as the holder.
    snapshot.panel_holds_seat = true;
    EXPECT_EQ(nlohmann::json::parse(snapshot_json(snapshot, 7))["seat"], "panel");
    // A name that is not valid UTF-8 never breaks the message.
    snapshot.marks.push_back({6'070'000, std::string("Radio \xff"), false, true});
    // Parsing with exceptions off returns a discarded value on bad input instead of throwing, so
    // is_discarded checks that the output stayed valid JSON.
    EXPECT_FALSE(nlohmann::json::parse(marks_json(snapshot.marks), nullptr, false).is_discarded());
}

TEST(RemoteProtocol, ASweepTravelsWithItsNumberAndEdges) {
    ScopeLine line;
    line.low_hz = 14'049'000;
    line.high_hz = 14'099'000;
    line.points[0] = 7;
    line.points[474] = 160;
    // Sweep number 0x01020304 is written low byte first at offsets 4 to 7, so byte 4 is 0x04 and
    // byte 7 is 0x01; offset 8 holds low_hz as a raw double.
    const auto frame = scope_frame(line, 0x01020304);
    ASSERT_EQ(frame.size(), scope_frame_size);
    EXPECT_EQ(frame[0], 1);
    EXPECT_EQ(frame[4], 0x04);
    EXPECT_EQ(frame[7], 0x01);
    double low = 0;
    std::memcpy(&low, frame.data() + 8, 8);
    EXPECT_EQ(low, 14'049'000.0);
    // Points follow from offset 24, one byte each, and point 474 is the frame's last byte.
    EXPECT_EQ(frame[24], 7);
    EXPECT_EQ(frame.back(), 160);
}

TEST(Credentials, PasswordsAreHashedWithArgon2idAndCheckedBack) {
    const auto hash = hash_password("correct horse");
    ASSERT_TRUE(hash);
    // The stored form starts with the argon2id prefix and never holds the password; a one-letter
    // change fails, and a string that is not a hash simply does not match.
    EXPECT_EQ(hash->rfind("$argon2id$", 0), 0u);
    EXPECT_EQ(hash->find("correct horse"), std::string::npos);
    EXPECT_TRUE(password_matches(*hash, "correct horse"));
    EXPECT_FALSE(password_matches(*hash, "correct horsf"));
    EXPECT_FALSE(password_matches("not a hash", "correct horse"));
}

TEST(Credentials, TokensAreRandomAndOnlyTheirDigestIsKept) {
    const std::string a = new_session_token(), b = new_session_token();
    EXPECT_EQ(a.size(), 43u);
    EXPECT_NE(a, b);
    EXPECT_EQ(token_digest(a), token_digest(a));
    EXPECT_NE(token_digest(a), token_digest(b));
    EXPECT_EQ(token_digest(a).find(a), std::string::npos);
}

TEST(Credentials, TheSetupCodeForgivesCaseAndDashesButNothingElse) {
    const std::string code = new_setup_code();
    ASSERT_EQ(code.size(), 9u);
    EXPECT_EQ(code[4], '-');
    std::string typed;
    for (const char c : code)
        if (c != '-') typed.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    // Typed in lower case without its dash the code still matches, and so does one with a leading
    // space; an empty or eight-character entry does not, and an empty code never matches even an
    // empty entry.
    EXPECT_TRUE(setup_code_matches(code, typed));
    EXPECT_TRUE(setup_code_matches(code, " " + code));
    EXPECT_FALSE(setup_code_matches(code, ""));
    EXPECT_FALSE(setup_code_matches(code, code.substr(0, 8)));
    EXPECT_FALSE(setup_code_matches("", ""));
}

TEST(Credentials, NamesAndPasswordsAreCheckedBeforeAnythingIsStored) {
    struct Case {
        const char *name;
        const char *password;
        bool name_ok;
        bool password_ok;
    };
    const Case cases[] = {
        {"F4XYZ", "12345678", true, true},         {"", "1234567", false, false},
        {" F4XYZ", "motdepasse", false, true},     {"a\tb", "motdepasse", false, true},
        {"Étienne 📻", "mot de passé", true, true}, {"abcdefghijabcdefghijabcdefghijabc", "x", false, false},
    };
    // Names: empty, a leading space, a tab and 33 characters are refused while accented letters
    // and emoji pass; passwords: seven characters and one are refused, eight pass, spaces and
    // accents allowed.
    for (const Case &c : cases) {
        // The problem functions give something truthy only when there is a problem, hence the
        // negation.
        EXPECT_EQ(!account_name_problem(c.name), c.name_ok) << c.name;
        EXPECT_EQ(!password_problem(c.password), c.password_ok) << c.password;
    }
}

} // namespace
} // namespace korvane::testing
