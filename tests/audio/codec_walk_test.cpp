// Finding the radio's own sound card from its serial port on fake sysfs trees, and the server's source that is it.

#include <gtest/gtest.h>

#include "audio/codec_walk.hpp"
#include "fake_sysfs.hpp"
#include "support/sound_server.hpp"
#include "support/temp_dir.hpp"

namespace korvane::testing {
namespace {

TEST(CodecWalk, FindsEachRadiosOwnCardOrSaysWhyNot) {
    TempWorkDir dir;
    FakeSysfs sys(dir.path() / "sys");
    const auto radio_a = sys.radio(1, "ttyUSB0", 1);
    const auto radio_b = sys.radio(4, "ttyUSB1", 2);
    const auto no_codec = sys.radio(6, "ttyUSB2", 0, false);
    // A stray USB sound card straight on the root hub, and a headset behind an ordinary hub of the computer.
    sys.usb_device(sys.bus() / "1-2", "0d8c", "00");
    sys.sound_card(sys.bus() / "1-2", 3, "Device");
    // A USB serial adapter without any radio around it.
    sys.usb_device(sys.bus() / "1-5", "0403", "00");
    const auto adapter = sys.serial_port(sys.bus() / "1-5", "ttyUSB3");
    // Two cards behind one hub: no telling which is the radio's.
    const auto twin = sys.radio(7, "ttyUSB4", 4);
    sys.usb_device(sys.bus() / "1-7" / "1-7.4", "08bb", "00");
    sys.sound_card(sys.bus() / "1-7" / "1-7.4", 5, "CODEC_5");

    struct Case {
        std::string port;
        int card;
        std::string usb;
        std::string problem;
    };
    const std::string bus = "/devices/pci0000:00/0000:00:14.0/usb1";
    const Case cases[] = {
        {radio_a.string(), 1, bus + "/1-1/1-1.2", ""},
        {(sys.root() / "dev/ttyUSB1").string(), 2, bus + "/1-4/1-4.2", ""},
        {no_codec.string(), -1, "", "aucune carte son sur le concentrateur USB de la radio"},
        {adapter.string(), -1, "", "pas de concentrateur USB interne"},
        {twin.string(), -1, "", "plusieurs cartes son"},
        {(dir.path() / "absent").string(), -1, "", "introuvable"},
        {"/dev/null", -1, "", "n'est pas un port USB"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.port);
        const CodecSearch found = find_radio_codec(c.port, sys.root());
        if (c.card < 0) {
            EXPECT_FALSE(found.card);
            EXPECT_NE(found.problem.find(c.problem), std::string::npos) << found.problem;
            continue;
        }
        ASSERT_TRUE(found.card) << found.problem;
        EXPECT_EQ(found.card->card, c.card);
        EXPECT_EQ(found.card->usb_device, c.usb);
    }
}

TEST(CodecWalk, ThePulseSourceIsTheCodecsNeverAMonitorNorANamesake) {
    SoundSource monitor{SoundBackend::Pulse, "radio_rx.monitor", "Monitor", codec_a_sysfs, "", 1, true};
    SoundSource a{SoundBackend::Pulse, "codec_a", "USB Audio CODEC", codec_a_sysfs, "", 1, false};
    SoundSource b{SoundBackend::Pulse, "codec_b", "USB Audio CODEC", codec_b_sysfs, "", 2, false};
    SoundSource by_card{SoundBackend::Pulse, "by_card", "USB Audio CODEC", "", "", 7, false};
    const CodecCard card_a{1, "CODEC", "/devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1.2"};
    const CodecCard card_b{2, "CODEC_1", "/devices/pci0000:00/0000:00:14.0/usb1/1-4/1-4.2"};
    // 1-1.2 must not take 1-1.20's card.
    const CodecCard prefix{9, "CODEC", "/devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1.2"};
    SoundSource longer{SoundBackend::Pulse,
                       "longer",
                       "USB Audio CODEC",
                       "/devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1.20/1-1.20:1.0/sound/card9",
                       "",
                       -1,
                       false};

    EXPECT_EQ(codec_source({monitor, b, a}, card_a), a);
    EXPECT_EQ(codec_source({monitor, a, b}, card_b), b);
    EXPECT_EQ(codec_source({monitor, by_card}, CodecCard{7, "CODEC", "/devices/elsewhere"}), by_card);
    EXPECT_FALSE(codec_source({monitor}, card_a));
    EXPECT_FALSE(codec_source({longer}, prefix));
}

} // namespace
} // namespace korvane::testing
