/*
 * Streams the capture's audio to a web page over WebRTC through GStreamer. start builds a fixed
 * pipeline (appsrc, Opus encoder, RTP payloader, webrtcbin), hooks webrtcbin's signals and the
 * bus, makes the one transceiver send-only, plays the pipeline, then adds a Feed to the
 * BlockFanOut so the capture's blocks reach appsrc. What webrtcbin reports on its own threads (the
 * offer, ICE candidates, connection state) is carried through on_loop onto the given GMainContext
 * and sent on as JSON messages or a connected flag; the page's answer and candidates come back
 * through take_answer and take_candidate. Destruction marks the Shared dead first, so calls still
 * queued do nothing, then unhooks the feed, the bus watch and the pipeline.
 */
#include "remote/audio_peer.hpp"

#include <atomic>
#include <mutex>

#define GST_USE_UNSTABLE_API // webrtcbin's headers say so, though the API has not moved since 1.16
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include <nlohmann/json.hpp>

namespace korvane {

namespace {

// What the capture may have queued for the encoder before the oldest goes: a slow encoder drops, never waits.
constexpr guint64 kQueuedBytes = audio_rate * 2 / 5; // 200 ms of mono 16-bit

// The elements are named in the program's own text: nothing of the page reaches the pipeline's description.
constexpr const char *kPipeline = "appsrc name=capture is-live=true do-timestamp=true format=time "
                                  "caps=audio/x-raw,format=S16LE,rate=48000,channels=1,layout=interleaved "
                                  "! audioconvert ! opusenc bitrate=32000 frame-size=20 inband-fec=true "
                                  "! rtpopuspay pt=111 ! application/x-rtp,media=audio,encoding-name=OPUS,payload=111 "
                                  "! webrtcbin name=peer bundle-policy=max-bundle latency=0";

// GStreamer is set up and checked once per process; the outcome, left empty when all went well,
// serves every later peer.
std::once_flag gst_once;
std::string gst_problem;

// nicesink and dtlssrtpenc are not named in the pipeline text, yet webrtcbin builds them inside
// itself, so they are checked here too; the first missing factory is the one reported.
void init_gstreamer() {
    std::call_once(gst_once, [] {
        GError *error = nullptr;
        if (!gst_init_check(nullptr, nullptr, &error)) {
            gst_problem = std::string("GStreamer ne démarre pas : ") + (error != nullptr ? error->message : "?");
            if (error != nullptr) g_error_free(error);
            return;
        }
        for (const char *element :
             {"appsrc", "audioconvert", "opusenc", "rtpopuspay", "webrtcbin", "nicesink", "dtlssrtpenc"}) {
            GstElementFactory *factory = gst_element_factory_find(element);
            if (factory == nullptr) {
                gst_problem = std::string("élément GStreamer « ") + element +
                              " » absent (paquets gstreamer1.0-plugins-base, -good, -bad et gstreamer1.0-nice)";
                return;
            }
            gst_object_unref(factory);
        }
    });
}

// What the streaming threads hand to the loop. The peer may be gone by the time it runs: it is reached through a
// weak pointer, never a raw one.
struct Shared {
    AudioPeerEvents events;
    // Set false by ~Impl before anything is torn down; a queued call that sees it false drops its
    // work.
    std::atomic<bool> alive{true};
};

// g_main_context_invoke_full runs the work at once when the calling thread owns the context, else
// queues it there. The heap Call is freed by the destroy notify after the one run, and the work
// gets the Shared only if the weak pointer still locks and alive still holds.
template <class Work> void on_loop(GMainContext *context, std::weak_ptr<Shared> shared, Work work) {
    struct Call {
        std::weak_ptr<Shared> shared;
        Work work;
    };
    g_main_context_invoke_full(
        context, G_PRIORITY_DEFAULT,
        +[](gpointer data) -> gboolean {
            auto *call = static_cast<Call *>(data);
            if (auto s = call->shared.lock(); s && s->alive.load()) call->work(*s);
            return G_SOURCE_REMOVE;
        },
        new Call{std::move(shared), std::move(work)}, +[](gpointer data) { delete static_cast<Call *>(data); });
}

// Hands the capture's blocks to the pipeline; runs on the capture's thread and never waits.
class Feed final : public BlockSink {
  public:
    // Takes its own reference, so appsrc stays valid after start drops the one from
    // gst_bin_get_by_name.
    explicit Feed(GstElement *appsrc) : appsrc_(GST_ELEMENT(gst_object_ref(appsrc))) {}
    ~Feed() override { gst_object_unref(appsrc_); }
    void take(const BlockPtr &block) override {
        if (stopped_.load() || block->samples.empty()) return;
        const gsize bytes = block->samples.size() * sizeof(std::int16_t);
        // With the caps' 48000 Hz the limit is 19200 bytes: a 960-sample block (1920 bytes) on top
        // of 18000 queued makes 19920, over it, and the block is dropped and counted.
        if (gst_app_src_get_current_level_bytes(GST_APP_SRC(appsrc_)) + bytes > kQueuedBytes) {
            dropped_.fetch_add(1);
            return;
        }
        // The samples are copied into the buffer, so the block may go as soon as take returns;
        // push_buffer takes the buffer, and only a GST_FLOW_OK push counts.
        GstBuffer *buffer = gst_buffer_new_memdup(block->samples.data(), bytes);
        if (gst_app_src_push_buffer(GST_APP_SRC(appsrc_), buffer) == GST_FLOW_OK) pushed_.fetch_add(1);
    }
    void stop() { stopped_.store(true); }
    std::uint64_t pushed() const { return pushed_.load(); }
    std::uint64_t dropped() const { return dropped_.load(); }

  private:
    GstElement *appsrc_;
    std::atomic<bool> stopped_{false};
    std::atomic<std::uint64_t> pushed_{0};
    std::atomic<std::uint64_t> dropped_{0};
};

} // namespace

struct AudioPeer::Impl {
    GMainContext *context = nullptr;
    GstElement *pipeline = nullptr;
    GstElement *webrtc = nullptr;
    GSource *bus_watch = nullptr;
    std::shared_ptr<BlockFanOut> source;
    std::shared_ptr<Feed> feed;
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
    // Atomic because negotiation-needed may fire on a webrtcbin thread; exchange lets only the
    // first caller make an offer.
    std::atomic<bool> offered{false};

    // Order matters: queued calls are disarmed first, the feed stops before leaving the fan-out,
    // and the bus watch goes before the pipeline, since the watch holds a raw Impl pointer.
    ~Impl() {
        shared->alive.store(false);
        if (feed) {
            feed->stop();
            if (source) source->remove(feed);
        }
        if (bus_watch != nullptr) {
            g_source_destroy(bus_watch);
            g_source_unref(bus_watch);
        }
        if (pipeline != nullptr) {
            gst_element_set_state(pipeline, GST_STATE_NULL);
            if (webrtc != nullptr) gst_object_unref(webrtc);
            gst_object_unref(pipeline);
        }
    }
};

namespace {

// Runs when create-offer's promise is answered, on a webrtcbin thread. The offer becomes the local
// description, and its SDP text goes to the page as audio_offer; with no offer in the reply the
// page gets audio_error.
void send_offer(GstPromise *promise, gpointer data) {
    auto *impl = static_cast<AudioPeer::Impl *>(data);
    const GstStructure *reply = gst_promise_get_reply(promise);
    GstWebRTCSessionDescription *offer = nullptr;
    if (reply != nullptr) gst_structure_get(reply, "offer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &offer, nullptr);
    gst_promise_unref(promise);
    if (offer == nullptr) {
        on_loop(impl->context, impl->shared, [](Shared &s) {
            s.events.send(nlohmann::json{{"t", "audio_error"}, {"message", "offre WebRTC impossible"}}.dump());
        });
        return;
    }
    // No promise is passed: the outcome of setting the local description is not waited for.
    g_signal_emit_by_name(impl->webrtc, "set-local-description", offer, nullptr);
    gchar *text = gst_sdp_message_as_text(offer->sdp);
    std::string sdp = text;
    g_free(text);
    gst_webrtc_session_description_free(offer);
    on_loop(impl->context, impl->shared, [sdp = std::move(sdp)](Shared &s) {
        s.events.send(nlohmann::json{{"t", "audio_offer"}, {"sdp", sdp}}.dump());
    });
}

// Once per peer, when webrtcbin asks: by then the encoder's caps are known, which the offer must carry.
void make_offer(AudioPeer::Impl *impl) {
    if (impl->offered.exchange(true)) return;
    GstPromise *promise = gst_promise_new_with_change_func(send_offer, impl, nullptr);
    g_signal_emit_by_name(impl->webrtc, "create-offer", nullptr, promise);
}

void on_negotiation_needed(GstElement *, gpointer data) { make_offer(static_cast<AudioPeer::Impl *>(data)); }

// The candidate text belongs to the signal, so it is copied into a std::string before the work is
// queued.
void on_ice_candidate(GstElement *, guint mline, gchar *candidate, gpointer data) {
    auto *impl = static_cast<AudioPeer::Impl *>(data);
    on_loop(impl->context, impl->shared, [mline, text = std::string(candidate)](Shared &s) {
        s.events.send(nlohmann::json{{"t", "audio_ice"}, {"mline", mline}, {"candidate", text}}.dump());
    });
}

// Only connected or completed (true) and failed or disconnected (false) are passed on; new,
// checking and closed are ignored, and a repeated state is reported again.
void on_ice_state(GstElement *webrtc, GParamSpec *, gpointer data) {
    auto *impl = static_cast<AudioPeer::Impl *>(data);
    GstWebRTCICEConnectionState state = GST_WEBRTC_ICE_CONNECTION_STATE_NEW;
    g_object_get(webrtc, "ice-connection-state", &state, nullptr);
    const bool connected =
        state == GST_WEBRTC_ICE_CONNECTION_STATE_CONNECTED || state == GST_WEBRTC_ICE_CONNECTION_STATE_COMPLETED;
    const bool lost =
        state == GST_WEBRTC_ICE_CONNECTION_STATE_FAILED || state == GST_WEBRTC_ICE_CONNECTION_STATE_DISCONNECTED;
    if (!connected && !lost) return;
    on_loop(impl->context, impl->shared, [connected](Shared &s) { s.events.connected(connected); });
}

// Runs on the loop, since the watch is attached to its context, so events are used directly. Only
// error messages count; the watch always continues. The page is marked disconnected, then told
// why.
gboolean on_bus(GstBus *, GstMessage *message, gpointer data) {
    auto *impl = static_cast<AudioPeer::Impl *>(data);
    if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_ERROR) return G_SOURCE_CONTINUE;
    GError *error = nullptr;
    gst_message_parse_error(message, &error, nullptr);
    const std::string why = error != nullptr ? error->message : "?";
    if (error != nullptr) g_error_free(error);
    impl->shared->events.connected(false);
    impl->shared->events.send(nlohmann::json{{"t", "audio_error"}, {"message", "audio : " + why}}.dump());
    return G_SOURCE_CONTINUE;
}

} // namespace

tl::expected<void, std::string> audio_peers_available() {
    init_gstreamer();
    if (!gst_problem.empty()) return tl::unexpected(gst_problem);
    return {};
}

tl::expected<std::unique_ptr<AudioPeer>, std::string>
AudioPeer::start(GMainContext *context, std::shared_ptr<BlockFanOut> source, AudioPeerEvents events) {
    if (auto available = audio_peers_available(); !available) return tl::unexpected(available.error());
    auto impl = std::make_unique<Impl>();
    impl->context = context;
    impl->source = std::move(source);
    impl->shared->events = std::move(events);
    GError *error = nullptr;
    // Both a missing pipeline and a pipeline with an error fail the start; an Impl already holding
    // a pipeline releases it in its destructor.
    impl->pipeline = gst_parse_launch(kPipeline, &error);
    if (impl->pipeline == nullptr || error != nullptr) {
        std::string why = std::string("pipeline audio : ") + (error != nullptr ? error->message : "?");
        if (error != nullptr) g_error_free(error);
        return tl::unexpected(why);
    }
    // Both lookups return references: webrtc's is released by ~Impl, appsrc's once the Feed holds
    // its own.
    impl->webrtc = gst_bin_get_by_name(GST_BIN(impl->pipeline), "peer");
    GstElement *appsrc = gst_bin_get_by_name(GST_BIN(impl->pipeline), "capture");
    // No STUN server: a LAN or a VPN needs none, and nothing is asked of a machine outside.
    g_object_set(impl->webrtc, "stun-server", nullptr, nullptr);
    // The signals get a raw Impl pointer; it stays valid when impl is moved into the AudioPeer,
    // since only the owning pointer moves.
    Impl *raw = impl.get();
    g_signal_connect(impl->webrtc, "on-negotiation-needed", G_CALLBACK(on_negotiation_needed), raw);
    g_signal_connect(impl->webrtc, "on-ice-candidate", G_CALLBACK(on_ice_candidate), raw);
    g_signal_connect(impl->webrtc, "notify::ice-connection-state", G_CALLBACK(on_ice_state), raw);

    // Attached to the caller's context, the watch delivers errors on that loop; the bus reference
    // from gst_element_get_bus is dropped once the watch exists.
    GstBus *bus = gst_element_get_bus(impl->pipeline);
    impl->bus_watch = gst_bus_create_watch(bus);
    g_source_set_callback(impl->bus_watch, G_SOURCE_FUNC(on_bus), raw, nullptr);
    g_source_attach(impl->bus_watch, context);
    gst_object_unref(bus);

    // The page only listens: the panel sends, nothing comes back (the transmitting page will change this). Set
    // before the first offer is made.
    GstWebRTCRTPTransceiver *transceiver = nullptr;
    // Transceiver 0 is the pipeline's only stream, the Opus payloader's.
    g_signal_emit_by_name(impl->webrtc, "get-transceiver", 0, &transceiver);
    if (transceiver != nullptr) {
        g_object_set(transceiver, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY, nullptr);
        gst_object_unref(transceiver);
    }
    // On failure only appsrc's reference is released here; the rest goes with impl's destructor on
    // return.
    if (gst_element_set_state(impl->pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        gst_object_unref(appsrc);
        return tl::unexpected(std::string("pipeline audio : démarrage impossible"));
    }
    // The feed is added last, so only a pipeline already playing receives blocks; with no source,
    // nothing is fed.
    impl->feed = std::make_shared<Feed>(appsrc);
    gst_object_unref(appsrc);
    if (impl->source) impl->source->add(impl->feed);
    return std::unique_ptr<AudioPeer>(new AudioPeer(std::move(impl)));
}

AudioPeer::AudioPeer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

AudioPeer::~AudioPeer() = default;

// Success means the answer was parsed and handed over; whether webrtcbin accepts it is not
// reported here. The session description takes over the parsed message.
tl::expected<void, std::string> AudioPeer::take_answer(const std::string &sdp) {
    GstSDPMessage *message = nullptr;
    if (gst_sdp_message_new_from_text(sdp.c_str(), &message) != GST_SDP_OK || message == nullptr)
        return tl::unexpected(std::string("réponse WebRTC illisible"));
    GstWebRTCSessionDescription *answer = gst_webrtc_session_description_new(GST_WEBRTC_SDP_TYPE_ANSWER, message);
    g_signal_emit_by_name(impl_->webrtc, "set-remote-description", answer, nullptr);
    gst_webrtc_session_description_free(answer);
    return {};
}

// The mline index and candidate text go to webrtcbin as the page sent them.
void AudioPeer::take_candidate(unsigned mline, const std::string &candidate) {
    g_signal_emit_by_name(impl_->webrtc, "add-ice-candidate", mline, candidate.c_str());
}

// Counters kept by the Feed: blocks appsrc accepted, and blocks dropped because the queue was
// full.
std::uint64_t AudioPeer::blocks_pushed() const { return impl_->feed ? impl_->feed->pushed() : 0; }
std::uint64_t AudioPeer::blocks_dropped() const { return impl_->feed ? impl_->feed->dropped() : 0; }

} // namespace korvane
