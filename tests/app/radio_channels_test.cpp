// "Mémoires de la radio" without a radio: the jobs' steps against a scripted link that answers each command as
// the test says (data, FA, silence), copying channels into the panel, the write's plan, the form and the backup
// file. The real link and the virtual radio are in tests/link/radio_channels_link_test.cpp.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/app_state.hpp"
#include "database/channel_csv.hpp"
#include "database/database.hpp"
#include "database/memory_store.hpp"
#include "database/text_file.hpp"
#include "memories/band_registers.hpp"
#include "memories/radio_channels.hpp"
#include "radio/reports.hpp"
#include "support/temp_dir.hpp"

namespace korvane {
namespace {

using report::CommandOutcome;
using testing::TempWorkDir;

// Builds a setting with tone off and both tone values at 885, so two settings made here compare
// equal unless frequency, mode, filter or data differ. Filter defaults to 1 and data to off.
RadioSetting setting(std::uint64_t hz, RadioMode mode, std::uint8_t filter = 1, bool data = false) {
    return RadioSetting{hz, mode, filter, data, ToneType::Off, 885, 885};
}
// Makes a channel that is not split and has select group 0, with the same setting for receive and
// transmit.
ChannelRecord simplex(std::uint64_t hz, RadioMode mode, std::string name) {
    const RadioSetting rx = setting(hz, mode);
    return ChannelRecord{false, 0, rx, rx, std::move(name)};
}

// Plays the link worker: takes what the panel queued and answers each command through the report channel,
// as the worker would (the read's data first, then what became of the command).
class ScriptedLink {
  public:
    // What the radio makes of one command: the report it sends (if any) and the outcome.
    struct Answer {
        // Left empty for commands the radio answers with no data, such as a write or a clear.
        std::optional<RadioReport> report;
        // Taken unless the script says otherwise, so an Answer written as {} means no report and
        // the command taken.
        CommandOutcome outcome = CommandOutcome::Taken;
    };
    using Script = std::function<Answer(const RadioCommand &)>;

    // Builds both channels, gives the panel's ends (command sender, report receiver) to the state
    // and keeps the link's ends, then marks the state connected. A job can only start once this
    // has run, as NothingStartsWithoutTheRadio shows with no link at all.
    explicit ScriptedLink(AppState &state) : state_(state) {
        auto [sender, receiver] = make_command_queue();
        auto [report_sender, report_receiver] = make_channel<RadioReport>();
        state.command_sender = std::move(sender);
        state.report_receiver = std::move(report_receiver);
        state.connected = true;
        state.link_number = 1;
        commands_.emplace(std::move(receiver));
        reports_.emplace(std::move(report_sender));
    }

    // The radio's channels, answered from here by default.
    std::array<std::optional<ChannelRecord>, channel_count + 1> channels{};
    // Tests replace the script to refuse, lose or garble chosen commands and fall back on
    // from_channels for the rest. The lambda holds this, so the link must stay where it was built.
    Script script = [this](const RadioCommand &command) { return from_channels(command); };
    // Every command answered, in the order the panel queued it, kept across rounds until a test
    // clears it.
    std::vector<RadioCommand> seen;

    // One round as the frame cycle has it: the link answers what is queued, the panel applies the reports and
    // takes its step. True while a command was answered.
    bool round() {
        bool any = false;
        // Drains everything queued so far, so commands the panel queues together are answered in
        // one round. What the steps below queue waits for the next round.
        while (auto queued = commands_->try_receive()) {
            any = true;
            seen.push_back(queued->command);
            const Answer answer = script(queued->command);
            // The read's data goes out before the outcome, so by the time the panel learns the
            // command is done, the channel content is already among its reports.
            if (answer.report) reports_->send(*answer.report);
            // Only commands that carry tickets get a CommandsDone report. A command without
            // tickets is answered with its data alone.
            if (!queued->tickets.empty()) reports_->send(report::CommandsDone{queued->tickets, answer.outcome});
        }
        // Reports are applied before the steps, so a step sees this round's answers and may queue
        // the next command, which the following round answers.
        apply_reports(state_);
        radio_memories_step(state_);
        band_registers_step(state_);
        return any;
    }
    void run() {
        // Keeps going while commands are answered or a job is still open, so a job that has
        // nothing on the wire still gets rounds. The 1000-round cap ends a test whose job never
        // finishes instead of hanging it.
        for (int i = 0; i < 1000 && (round() || state_.radio_memories.job); ++i) {
        }
    }

    Answer from_channels(const RadioCommand &command) {
        // A read returns whatever the channel holds; an empty optional stands for an empty channel
        // and becomes ChannelKnown::Empty in the panel.
        if (const auto *read = std::get_if<cmd::ReadChannel>(&command))
            return {report::ChannelContent{ChannelReading{read->channel, channels[read->channel]}}};
        if (const auto *write = std::get_if<cmd::WriteChannel>(&command)) {
            ChannelRecord stored = write->record;
            // The name is stored as channel_wire_name gives it, so a read back returns what the
            // radio would keep: "Écoute Réveil" comes back as "Ecoute Rev".
            stored.name = channel_wire_name(stored.name);
            channels[write->channel] = stored;
        }
        if (const auto *clear = std::get_if<cmd::ClearChannel>(&command)) channels[clear->channel].reset();
        // Writes, clears and any other command get no report and the Taken outcome.
        return {};
    }

    // Lists the frames of the seen commands whose bytes 4 and 5 equal command and sub, each as
    // "byte6:byte7" in decimal. Each command is encoded again here with a fresh LinkMemory.
    std::vector<std::string> frames_of(std::uint8_t command, std::uint8_t sub) const {
        std::vector<std::string> out;
        LinkMemory memory;
        for (const auto &c : seen) {
            const Bytes frame = encode_command(c, memory);
            if (frame[4] == command && frame[5] == sub)
                out.push_back(std::to_string(frame[6]) + ":" + std::to_string(frame[7]));
        }
        return out;
    }

  private:
    // The state given to the constructor; the link must not outlive it.
    AppState &state_;
    // Filled in the constructor with the link's end of the command queue.
    std::optional<CommandReceiver> commands_;
    // The link's end of the report channel, through which round sends every answer.
    std::optional<Sender<RadioReport>> reports_;
};

// Each test gets its own working directory and a fresh state whose memory list is loaded in SetUp.
// dir is declared before state, so it is built first.
class RadioChannels : public ::testing::Test {
  protected:
    void SetUp() override { state.memory_list = init_and_load_memories(); }

    TempWorkDir dir;
    AppState state;
};

TEST_F(RadioChannels, AWholeReadFillsEveryChannelAndPausesTheScopeMeanwhile) {
    ScriptedLink link(state);
    // Three occupied channels among 101: M01 with a name, M99 without, and the first scan edge.
    // All others stay empty in the link.
    link.channels[1] = simplex(14'250'000, RadioMode::Usb, "TEST CHAN1");
    link.channels[99] = simplex(7'100'000, RadioMode::Lsb, "");
    link.channels[scan_edge_p1] = simplex(14'000'000, RadioMode::Cw, "");
    // read_all_channels only queues; the job moves forward as link.run() feeds it answers.
    read_all_channels(state);
    ASSERT_TRUE(channel_job_running(state));
    link.run();
    EXPECT_FALSE(channel_job_running(state));
    // Every channel the link holds must be Held with the same record and every other Empty, so
    // none is left Unknown.
    for (unsigned n = 1; n <= channel_count; ++n) {
        SCOPED_TRACE(n);
        const ChannelSlot &slot = state.radio_memories.slots[n];
        if (link.channels[n]) {
            EXPECT_EQ(slot.known, ChannelKnown::Held);
            EXPECT_EQ(slot.record, *link.channels[n]);
        } else {
            EXPECT_EQ(slot.known, ChannelKnown::Empty);
        }
    }
    // One request a channel, in order, the stream stopped before the first and started again after the last.
    ASSERT_EQ(link.seen.size(), 103u);
    // 103 commands = one stop of the scope output, 101 reads and one restart. Index 101 is thus
    // the last read, the second scan edge.
    EXPECT_EQ(link.seen.front(), RadioCommand(cmd::SetScopeOutput{false}));
    EXPECT_EQ(link.seen[1], RadioCommand(cmd::ReadChannel{1}));
    EXPECT_EQ(link.seen[101], RadioCommand(cmd::ReadChannel{scan_edge_p2}));
    EXPECT_EQ(link.seen.back(), RadioCommand(cmd::SetScopeOutput{true}));
    // The count of 3 occupied matches the three channels filled above.
    EXPECT_NE(state.status_message.find("Lecture terminée : 101 canaux lus"), std::string::npos)
        << state.status_message;
    EXPECT_NE(state.status_message.find("(3 occupés)"), std::string::npos) << state.status_message;
}

TEST_F(RadioChannels, RefusedSilentAndUnreadableReadsAreToldByChannel) {
    ScriptedLink link(state);
    // Channel 2 is refused, 3 lost, 4 answered with its unreadable flag set, and 1 answered
    // normally as empty.
    link.script = [&](const RadioCommand &command) -> ScriptedLink::Answer {
        const auto *read = std::get_if<cmd::ReadChannel>(&command);
        if (read == nullptr) return {};
        switch (read->channel) {
        case 2: return {std::nullopt, CommandOutcome::Refused}; // FA: as the note says, an empty channel
        case 3: return {std::nullopt, CommandOutcome::Lost};
        case 4: return {report::ChannelContent{ChannelReading{4, std::nullopt, true}}};
        default: return link.from_channels(command);
        }
    };
    // With the scope off, the job neither pauses nor restarts the stream, which the last check
    // confirms.
    state.scope.settings.enabled = false;
    read_channels(state, {1, 2, 3, 4});
    link.run();
    const auto &slots = state.radio_memories.slots;
    // A refusal counts as an empty channel, a lost answer leaves the slot Unknown, and an
    // unreadable answer marks it Unreadable.
    EXPECT_EQ(slots[2].known, ChannelKnown::Empty);
    EXPECT_EQ(slots[3].known, ChannelKnown::Unknown);
    EXPECT_EQ(slots[4].known, ChannelKnown::Unreadable);
    // Only the lost and unreadable channels are listed as problems, so the refused one is not
    // among the 2 anomalies.
    EXPECT_EQ(state.radio_memories.problems,
              (std::vector<std::string>{"M03 : pas de réponse de la radio",
                                        "M04 : réponse illisible (pas la disposition d'un IC-7300)"}));
    EXPECT_NE(state.status_message.find("2 anomalies"), std::string::npos) << state.status_message;
    // The scope was off: nothing to pause or give back.
    EXPECT_EQ(link.frames_of(0x27, 0x11), std::vector<std::string>{});
}

TEST_F(RadioChannels, CancelEndsAfterTheRequestOutAndSaysHowFarItGot) {
    ScriptedLink link(state);
    read_all_channels(state);
    // After forty rounds one more read is already out. Cancelling waits for its answer, so 41
    // channels end read and M42 stays Unknown.
    for (int i = 0; i < 40; ++i)
        link.round();
    cancel_channel_job(state);
    link.run();
    EXPECT_FALSE(channel_job_running(state));
    EXPECT_EQ(state.radio_memories.slots[41].known, ChannelKnown::Empty);
    EXPECT_EQ(state.radio_memories.slots[42].known, ChannelKnown::Unknown);
    EXPECT_EQ(state.status_message, "Lecture annulée : 41 canaux sur 101");
    // Cancelling still restarts the scope stream the job had paused.
    EXPECT_EQ(link.seen.back(), RadioCommand(cmd::SetScopeOutput{true}));
}

TEST_F(RadioChannels, ALinkThatEndsEndsTheJobWithoutRestartingTheStream) {
    ScriptedLink link(state);
    read_all_channels(state);
    link.round();
    // Losing the connection between rounds ends the job at the next step.
    state.connected = false;
    link.round();
    EXPECT_FALSE(channel_job_running(state));
    EXPECT_NE(state.status_message.find("liaison perdue"), std::string::npos) << state.status_message;
    // No restart is sent to a radio that is gone.
    EXPECT_NE(link.seen.back(), RadioCommand(cmd::SetScopeOutput{true}));
}

TEST_F(RadioChannels, NothingStartsWithoutTheRadio) {
    // There is no ScriptedLink here, so the state is not connected and the job refuses to start.
    read_all_channels(state);
    EXPECT_FALSE(channel_job_running(state));
    EXPECT_NE(state.status_message.find("Radio non connectée"), std::string::npos);
}

TEST_F(RadioChannels, EveryWriteIsReadBackAndADifferenceIsReportedByChannel) {
    ScriptedLink link(state);
    state.scope.settings.enabled = false;
    // Channel 11's write is refused and leaves it as it was. Channel 12 is stored, then its filter
    // is changed to 3, so the read after the write differs.
    link.script = [&](const RadioCommand &command) -> ScriptedLink::Answer {
        if (const auto *write = std::get_if<cmd::WriteChannel>(&command)) {
            if (write->channel == 11) return {std::nullopt, CommandOutcome::Refused};
            auto answer = link.from_channels(command);
            if (write->channel == 12) link.channels[12]->rx.filter = 3; // the radio keeps another filter
            return answer;
        }
        return link.from_channels(command);
    };
    // The three channels are read first, so they are known (all empty) and the plan has nothing
    // unread and nothing to overwrite.
    read_channels(state, {10, 11, 12});
    link.run();
    // Three memories planned from channel 10 onward, so they land on M10, M11 and M12 in order.
    const std::vector<MemoryRecord> memories{{0, "X", "Écoute Réveil", 6'070'000, OperatingMode::Am, false, 2, 0},
                                             {0, "X", "Un", 7'000'000, OperatingMode::Lsb, false, 1, 0},
                                             {0, "X", "Deux", 14'074'000, OperatingMode::Usb, true, 1, 0}};
    plan_memories_write(state, memories, 10);
    ASSERT_TRUE(plan_ready(state));
    carry_out_plan(state);
    link.run();
    // The name as channel_wire_name keeps it: accents dropped and cut to ten characters.
    EXPECT_EQ(link.channels[10]->name, "Ecoute Rev");
    EXPECT_EQ(state.radio_memories.problems,
              (std::vector<std::string>{"M11 : refusé par la radio",
                                        "M12 : relu différent de ce qui a été écrit (filtre FIL3)"}));
    // rfind(..., 0) == 0 checks that the status starts with this text. Only M10 was written and
    // read back equal.
    EXPECT_EQ(state.status_message.rfind("Écriture incomplète : 1 canal sur 3 vérifié — 2 anomalies", 0), 0u)
        << state.status_message;
    // Write then read back, channel by channel.
    LinkMemory memory;
    std::vector<std::string> order;
    // Keeps only writes and reads, as W or R plus the channel number.
    for (const auto &c : link.seen) {
        if (std::holds_alternative<cmd::WriteChannel>(c))
            order.push_back("W" + std::to_string(std::get<cmd::WriteChannel>(c).channel));
        if (std::holds_alternative<cmd::ReadChannel>(c))
            order.push_back("R" + std::to_string(std::get<cmd::ReadChannel>(c).channel));
    }
    // After the first three reads, each channel is read to check it is unchanged since it was
    // seen, then written, then read back. The refused M11 is still read back.
    EXPECT_EQ(order, (std::vector<std::string>{"R10", "R11", "R12", "R10", "W10", "R10", "R11", "W11", "R11", "R12",
                                               "W12", "R12"}));
}

// A channel changed on the radio since the user saw it (its own keys, another program) is left alone.
TEST_F(RadioChannels, AChannelChangedOnTheRadioSinceItWasSeenIsNotWritten) {
    ScriptedLink link(state);
    state.scope.settings.enabled = false;
    // Both channels are read empty first, so the plan can be ready without confirmation.
    read_channels(state, {40, 41});
    link.run();
    plan_memories_write(state,
                        {{0, "X", "A", 6'000'000, OperatingMode::Am, false, 1, 0},
                         {0, "X", "B", 6'100'000, OperatingMode::Am, false, 1, 0}},
                        40);
    ASSERT_TRUE(plan_ready(state));                                   // both seen empty
    link.channels[41] = simplex(7'000'000, RadioMode::Lsb, "STORED"); // stored by hand meanwhile
    // The read before M41's write now finds STORED, not the empty channel the plan was made from,
    // so M41 is skipped while M40 goes ahead.
    carry_out_plan(state);
    link.run();
    EXPECT_EQ(link.channels[40]->name, "A");
    EXPECT_EQ(link.channels[41]->name, "STORED");
    EXPECT_EQ(
        state.radio_memories.problems,
        std::vector<std::string>{"M41 : modifié sur la radio depuis la lecture, rien n'a été écrit (voir le tableau)"});
    EXPECT_EQ(state.radio_memories.slots[41].record.name, "STORED"); // the table shows it now
}

TEST_F(RadioChannels, APlanShowsUnreadChannelsAndWritesOverHeldOnesOnlyOnceConfirmed) {
    ScriptedLink link(state);
    state.scope.settings.enabled = false;
    // M21 already holds a channel with select group 2 and tone value 1000, which the remade plan
    // must keep.
    link.channels[21] = simplex(9'000'000, RadioMode::Am, "OLD");
    link.channels[21]->select = 2;
    link.channels[21]->rx.tone_tenths = 1000;
    const std::vector<MemoryRecord> memories{{0, "X", "A", 6'000'000, OperatingMode::Am, false, 1, 0},
                                             {0, "X", "B", 6'100'000, OperatingMode::Am, false, 1, 0},
                                             {0, "X", "far", 80'000'000, OperatingMode::Fm, false, 1, 0}};
    // Nothing has been read, so M20 and M21 are unknown. "far" at 80 MHz is beyond the radio's
    // range, is left out and takes no channel, which is why only two channels are listed.
    plan_memories_write(state, memories, 20);
    EXPECT_EQ(plan_unknown_channels(state), (std::vector<std::uint8_t>{20, 21}));
    EXPECT_EQ(state.radio_memories.plan->left_out,
              std::vector<std::string>{"« far » : fréquence hors de la plage de la radio"});
    EXPECT_FALSE(plan_ready(state));
    // A plan with unread channels is not carried out: no command is queued.
    carry_out_plan(state);
    EXPECT_FALSE(channel_job_running(state)); // nothing written blind
    // Reading the unknown channels makes the plan again, now knowing that M21 is occupied.
    read_channels(state, plan_unknown_channels(state));
    link.run();
    EXPECT_EQ(plan_overwrites(state), std::vector<std::uint8_t>{21});
    // Made again now the channel is read: its select group and tone kept.
    EXPECT_EQ(state.radio_memories.plan->writes[1].record->select, 2);
    EXPECT_EQ(state.radio_memories.plan->writes[1].record->rx.tone_tenths, 1000);
    // An overwrite keeps the plan unready until confirm_overwrite is set. Carrying it out before
    // that only asks for confirmation in the status line.
    EXPECT_FALSE(plan_ready(state));
    carry_out_plan(state);
    EXPECT_FALSE(channel_job_running(state));
    EXPECT_EQ(state.status_message, "Confirmez le remplacement : 1 canal occupé serait remplacé");
    state.radio_memories.confirm_overwrite = true;
    carry_out_plan(state);
    link.run();
    EXPECT_EQ(link.channels[21]->name, "B");
    EXPECT_TRUE(state.radio_memories.problems.empty());
    EXPECT_EQ(state.status_message, "Écriture terminée : 2 canaux écrits et relus à l'identique");
}

TEST_F(RadioChannels, MemoriesPastM99AreLeftOutAndSaidWhy) {
    const std::vector<MemoryRecord> memories{{0, "X", "A", 6'000'000, OperatingMode::Am, false, 1, 0},
                                             {0, "X", "B", 6'100'000, OperatingMode::Am, false, 1, 0}};
    // Starting at M99 leaves room for one memory only. The scan edges are not used for memories,
    // so B is left out. No link is needed to plan.
    plan_memories_write(state, memories, 99);
    ASSERT_EQ(state.radio_memories.plan->writes.size(), 1u);
    EXPECT_EQ(state.radio_memories.plan->writes[0].channel, 99);
    EXPECT_EQ(state.radio_memories.plan->left_out, std::vector<std::string>{"« B » : plus de canal après M99"});
}

TEST_F(RadioChannels, ClearingReadsBack) {
    ScriptedLink link(state);
    state.scope.settings.enabled = false;
    link.channels[7] = simplex(7'000'000, RadioMode::Lsb, "GONE");
    // Only a channel the user has seen can be cleared: it is read first.
    read_channels(state, {7});
    link.run();
    // Clearing reads the channel back, so the slot ends Empty from the radio's own answer.
    clear_channels(state, {7});
    link.run();
    EXPECT_FALSE(link.channels[7]);
    EXPECT_EQ(state.radio_memories.slots[7].known, ChannelKnown::Empty);
    EXPECT_EQ(state.status_message, "Effacement terminé : 1 canal effacé, relu vide");
}

TEST_F(RadioChannels, CopyIntoThePanelSkipsDuplicatesAndModesThePanelDoesNotTune) {
    auto &slots = state.radio_memories.slots;
    // Marks a slot as held and ticked; only ticked held slots are copied.
    const auto hold = [&](std::uint8_t n, ChannelRecord record) {
        slots[n].known = ChannelKnown::Held;
        slots[n].record = std::move(record);
        slots[n].selected = true;
    };
    hold(1, simplex(6'070'000, RadioMode::Am, "CFRX"));
    hold(2, simplex(6'070'000, RadioMode::Am, "CFRX AGAIN")); // same frequency and mode: a duplicate
    hold(3, simplex(14'080'000, RadioMode::Rtty, "RTTY"));
    // An empty name is copied under the channel's number, M04.
    hold(4, simplex(10'000'000, RadioMode::Am, ""));
    hold(5, simplex(10'000'000, RadioMode::Usb, "WWV USB")); // another mode: not a duplicate
    slots[6].known = ChannelKnown::Held;                     // held but not ticked
    slots[6].record = simplex(5'000'000, RadioMode::Am, "NOT TICKED");
    // Of five ticked channels, M02 duplicates M01 and M03 is RTTY, so M01, M04 and M05 are copied.
    copy_channels_to_panel(state);
    EXPECT_EQ(state.status_message, "3 canaux copiés dans « 📻 IC-7300 », 1 doublon ignoré (même fréquence et même "
                                    "mode), 1 ignoré (mode RTTY, CW-R ou RTTY-R que le panneau ne règle pas)");
    std::vector<std::string> names;
    // Only the category the copy writes to is looked at. Names are sorted because the order within
    // memory_list is not checked.
    for (const auto &memory : state.memory_list)
        if (memory.category == "📻 IC-7300") names.push_back(memory.name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"CFRX", "M04", "WWV USB"}));
    // Again: everything is a duplicate now.
    copy_channels_to_panel(state);
    // On the second copy, M01, M02, M04 and M05 all match what is now in the panel, hence 4
    // duplicates and nothing copied.
    EXPECT_EQ(state.status_message.rfind("0 canal copié dans « 📻 IC-7300 », 4 doublons ignorés", 0), 0u)
        << state.status_message;
}

TEST_F(RadioChannels, TuningPutsTheChannelOnTheVfoWithThePanelsOwnCommands) {
    ScriptedLink link(state);
    auto &slot = state.radio_memories.slots[8];
    slot.known = ChannelKnown::Held;
    // A split data channel: the receive side at 7.074 MHz is tuned, the transmit side at 7.174 MHz
    // is not.
    slot.record = ChannelRecord{true, 0, setting(7'074'000, RadioMode::Usb, 2, true),
                                setting(7'174'000, RadioMode::Usb, 2, true), "FT8"};
    tune_to_channel(state, 8);
    // tune_to_channel queues all three commands itself, so one round answers them.
    link.round();
    EXPECT_EQ(link.seen, (std::vector<RadioCommand>{cmd::SetFrequency{7'074'000}, cmd::SetMode{OperatingMode::Usb, 2},
                                                    cmd::SetDataMode{true}}));
    // The panel's own state follows the channel; the script sends no report for these commands.
    EXPECT_EQ(state.frequency, 7'074'000u);
    EXPECT_TRUE(state.is_data_mode);
    EXPECT_EQ(state.radio_memories.current_channel, 8);
    EXPECT_NE(state.status_message.find("split non appliqué"), std::string::npos);
    // A mode the panel does not tune: the frequency alone.
    slot.record = simplex(14'080'000, RadioMode::RttyR, "");
    link.seen.clear();
    tune_to_channel(state, 8);
    link.round();
    // RTTY-R is a mode the panel does not tune, so only the frequency is sent and the status line
    // names the mode.
    EXPECT_EQ(link.seen, (std::vector<RadioCommand>{cmd::SetFrequency{14'080'000}}));
    EXPECT_NE(state.status_message.find("mode RTTY-R"), std::string::npos);
}

TEST_F(RadioChannels, TheFormChecksWhatItWrites) {
    ChannelForm form;
    // The form is checked first as a scan edge, then as an ordinary channel.
    form.channel = scan_edge_p1;
    form.frequency_text = "14,000";
    form.mode = RadioMode::Cw;
    form.split = true; // an edge takes neither split nor a group
    form.select = 2;
    form.name = "Début bande";
    // The frequency is typed in MHz with a decimal comma, which is why "80" falls outside the 0,03
    // to 74,8 MHz range below.
    const auto record = channel_form_record(form);
    ASSERT_TRUE(record) << record.error();
    EXPECT_FALSE(record->split);
    EXPECT_EQ(record->select, 0);
    EXPECT_EQ(record->tx, record->rx);
    // "Début bande" becomes "Debut band": accent dropped and cut to ten characters.
    EXPECT_EQ(record->name, "Debut band");
    // On channel 5, split stays on from above, so the transmit frequency is checked and "oops"
    // fails.
    form.channel = 5;
    form.tx_frequency_text = "oops";
    EXPECT_EQ(channel_form_record(form).error(), "Fréquence d'émission illisible ou hors de la plage de la radio");
    // With both frequencies bad, the receive one is reported, so it is checked before the transmit
    // one.
    form.frequency_text = "80";
    EXPECT_EQ(channel_form_record(form).error(),
              "Fréquence illisible ou hors de la plage de la radio (0,03 à 74,8 MHz)");
}

TEST_F(RadioChannels, TheBackupFileGoesRoundAndComesBackAsAPlan) {
    auto &slots = state.radio_memories.slots;
    // Every channel starts read and empty, so the backup has nothing unread to refuse.
    for (unsigned n = 1; n <= channel_count; ++n)
        slots[n].known = ChannelKnown::Empty;
    // A split channel with select group 3, a tone, data on the transmit side and a name holding
    // the separator and quotes. The equality check after the restore shows all of it comes back.
    ChannelRecord split{true, 3, setting(7'100'000, RadioMode::Lsb, 2), setting(7'200'000, RadioMode::CwR, 1, true),
                        "DX; \"A\""};
    split.rx.tone = ToneType::Tone;
    split.rx.tone_tenths = 1318;
    slots[4] = {ChannelKnown::Held, split, false};
    slots[scan_edge_p2] = {ChannelKnown::Held, simplex(14'350'000, RadioMode::Usb, "TOP"), false};
    // An unreadable channel is left out of the file and named in the status.
    slots[9].known = ChannelKnown::Unreadable;
    export_radio_channels(state);
    EXPECT_NE(state.status_message.find("(2 occupés) ; non sauvegardés car illisibles : M09"), std::string::npos)
        << state.status_message;
    const auto text = read_whole_file(state.radio_memories.csv_path);
    ASSERT_TRUE(text);
    const auto file = parse_channels_csv(*text);
    EXPECT_TRUE(file.problems.empty());
    // 100 rows: the 101 channels less the unreadable M09.
    EXPECT_EQ(file.rows.size(), 100u);

    // Restoring onto a radio whose channels changed since: the plan puts back what the file holds.
    slots[4].record.name = "CHANGED";
    slots[5] = {ChannelKnown::Held, simplex(5'000'000, RadioMode::Am, "NEW"), false};
    // The file still holds M04 as split and M05 as empty, so the plan rewrites M04 and clears M05,
    // both overwriting what the table now shows.
    import_radio_channels(state);
    ASSERT_TRUE(state.radio_memories.plan);
    EXPECT_EQ(plan_overwrites(state), (std::vector<std::uint8_t>{4, 5}));
    // The link is built only now, since planning the restore needs no radio. Its channels copy the
    // held slots, so the radio matches the table.
    ScriptedLink link(state);
    state.scope.settings.enabled = false;
    for (unsigned n = 1; n <= channel_count; ++n)
        if (slots[n].known == ChannelKnown::Held) link.channels[n] = slots[n].record;
    // Overwrites must be confirmed before the plan runs.
    state.radio_memories.confirm_overwrite = true;
    carry_out_plan(state);
    link.run();
    EXPECT_EQ(link.channels[4], split);
    EXPECT_FALSE(link.channels[5]);
    // Only what changed was written.
    std::size_t writes = 0;
    for (const auto &c : link.seen)
        writes += std::holds_alternative<cmd::WriteChannel>(c) || std::holds_alternative<cmd::ClearChannel>(c);
    EXPECT_EQ(writes, 2u);
}

TEST_F(RadioChannels, ABackupNeedsEveryChannelRead) {
    // One channel held and the rest unknown gives 100 unread channels, and no file is written.
    state.radio_memories.slots[1].known = ChannelKnown::Held;
    export_radio_channels(state);
    EXPECT_EQ(state.status_message, "Sauvegarde impossible : lisez d'abord toute la radio (100 canaux non lus)");
    EXPECT_FALSE(read_whole_file(state.radio_memories.csv_path));
}

TEST_F(RadioChannels, ARestoreOfAnotherFileIsRefusedWithItsReason) {
    // A file named ic7300_canaux.csv whose header is not a channel backup's.
    ASSERT_TRUE(
        replace_file("ic7300_canaux.csv", "category;name;frequency;mode;is_data;filter;preamp\nA;B;1;AM;0;1;0\n"));
    import_radio_channels(state);
    EXPECT_FALSE(state.radio_memories.plan);
    EXPECT_EQ(state.status_message, "Restauration impossible : ce fichier n'est pas une sauvegarde des canaux de la "
                                    "radio (en-tête inattendu)");
}

TEST_F(RadioChannels, BandButtonsRecallTheRadiosRegisterWhenAsked) {
    ScriptedLink link(state);
    const RadioSetting latest = setting(14'074'000, RadioMode::Usb, 1, true);
    // Every register read answers the same setting (14.074 MHz USB with data on), except band 3,
    // whose reads are refused.
    link.script = [&](const RadioCommand &command) -> ScriptedLink::Answer {
        if (const auto *read = std::get_if<cmd::ReadBandRegister>(&command)) {
            if (read->band == 3) return {std::nullopt, CommandOutcome::Refused};
            return {report::BandRegister{BandRegisterReading{read->band, read->slot, latest}}};
        }
        return {};
    };
    // Off: the fixed frequency, as ever.
    press_band_button(state, 4); // 20 m
    link.round();
    EXPECT_EQ(state.frequency, 14'200'000u);
    set_band_keys_recall_register(state, true);
    link.seen.clear();
    press_band_button(state, 4);
    // With recall on, button 4 first reads register 1 of band 5. One round answers the read, the
    // next answers what the step queued from the reading.
    link.round();
    link.round();
    EXPECT_EQ(link.seen.front(), RadioCommand(cmd::ReadBandRegister{5, 1}));
    EXPECT_EQ(state.frequency, 14'074'000u);
    EXPECT_TRUE(state.is_data_mode);
    // 40 m's register cannot be read: the fixed frequency, and the status line says why.
    press_band_button(state, 2);
    link.round();
    link.round();
    // Button 2 reads band 3, which the script refuses, so the fixed 7.1 MHz is used.
    EXPECT_EQ(state.frequency, 7'100'000u);
    EXPECT_NE(state.status_message.find("Registre 1 de la bande 40m illisible"), std::string::npos);
    // The menu's three registers.
    read_band_registers(state, 9);
    link.round();
    link.round();
    // All three registers of band 9 are answered.
    for (const auto &r : state.radio_memories.registers[9])
        EXPECT_EQ(r.known, ChannelKnown::Held);
    read_band_registers(state, 3);
    link.round();
    link.round();
    // Band 3's reads are all refused, so its registers are Unreadable and recalling one fails.
    EXPECT_EQ(state.radio_memories.registers[3][1].known, ChannelKnown::Unreadable);
    EXPECT_TRUE(recall_band_register(state, 9, 2));
    EXPECT_FALSE(recall_band_register(state, 3, 2));
}

} // namespace
} // namespace korvane
