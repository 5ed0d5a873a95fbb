/*
 * Wraps one webrtcbin data channel as a DataChannel. Calls on the object read or drive the
 * GStreamer channel directly, while its signals travel the other way: a static handler copies what
 * it needs from the signal arguments, then postTo runs the matching callback on the wrapper. The
 * handlers hold only a weak pointer, so a signal connection does not keep the wrapper alive.
 * Instances come from wrap(), because the signals can be connected only once a shared_ptr exists.
 */
#pragma once

// Data channels over webrtcbin. Internal to the engine.

#include "platform/webrtc/gst_support.h"

namespace webrtc::gst {

class GstDataChannel : public DataChannel, public std::enable_shared_from_this<GstDataChannel> {
public:
    // Takes a reference of `ch`. Safe to call on a streaming thread: it only wires signals.
    static std::shared_ptr<GstDataChannel> wrap(GstWebRTCDataChannel *ch) {
        // The constructor is private, so make_shared cannot reach it.
        auto dc = std::shared_ptr<GstDataChannel>(new GstDataChannel(ch));
        auto w = std::weak_ptr<GstDataChannel>(dc);
        connectWeak(ch, "notify::ready-state", G_CALLBACK(&GstDataChannel::onStateNotify), w);
        connectWeak(ch, "on-message-data", G_CALLBACK(&GstDataChannel::onData), w);
        connectWeak(ch, "on-message-string", G_CALLBACK(&GstDataChannel::onString), w);
        connectWeak(ch, "on-buffered-amount-low", G_CALLBACK(&GstDataChannel::onLow), w);
        return dc;
    }
    ~GstDataChannel() override {
        // Handlers go before the reference: webrtcbin may still hold the channel, which would then
        // go on emitting into them.
        g_signal_handlers_destroy(_ch);
        gst_object_unref(_ch);
    }

    int id() const override {
        gint id = -1;
        g_object_get(_ch, "id", &id, nullptr);
        return id;
    }
    std::string label() const override {
        gchar *l = nullptr;
        // g_object_get hands out a copy of the string, which is ours to free; a null label becomes
        // an empty one.
        g_object_get(_ch, "label", &l, nullptr);
        std::string out = l ? l : "";
        g_free(l);
        return out;
    }
    DataChannelState state() const override {
        GstWebRTCDataChannelState s{};
        g_object_get(_ch, "ready-state", &s, nullptr);
        return toState(s);
    }
    // Failures surface through the returned task, since a throw in a coroutine body lands in its
    // promise. The task ends once GStreamer has accepted the message; use bufferedAmount() to
    // follow what is still queued.
    kit::Task<> send(DataChannelMessage m) override {
        if (state() != DataChannelState::open)
            throw kit::StateError("data channel " + label() + " is not open");
        GError *err = nullptr;
        gboolean ok;
        if (m.binary) {
            // g_bytes_new copies the payload, so the message need not outlive the call. Binary
            // data carries its size, while text goes as a zero-terminated string.
            GBytes *b = g_bytes_new(m.data.constData(), m.data.size());
            ok = gst_webrtc_data_channel_send_data_full(_ch, b, &err);
            g_bytes_unref(b);
        } else {
            ok = gst_webrtc_data_channel_send_string_full(_ch, m.data.constData(), &err);
        }
        if (!ok) {
            std::string msg = err ? err->message : "send failed";
            if (err) g_error_free(err);
            throw kit::PlatformException("datachannel", msg);
        }
        co_return;
    }
    std::uint64_t bufferedAmount() const override {
        guint64 b = 0;
        g_object_get(_ch, "buffered-amount", &b, nullptr);
        return b;
    }
    std::uint64_t bufferedAmountLowThreshold() const override {
        guint64 b = 0;
        g_object_get(_ch, "buffered-amount-low-threshold", &b, nullptr);
        return b;
    }
    void setBufferedAmountLowThreshold(std::uint64_t b) override {
        // The cast matters: g_object_set is variadic and reads exactly 64 bits for this property.
        g_object_set(_ch, "buffered-amount-low-threshold", static_cast<guint64>(b), nullptr);
    }
    kit::Task<> close() override {
        gst_webrtc_data_channel_close(_ch);
        co_return;
    }

private:
    explicit GstDataChannel(GstWebRTCDataChannel *ch)
        : _ch(GST_WEBRTC_DATA_CHANNEL(gst_object_ref(ch))) {}

    static DataChannelState toState(GstWebRTCDataChannelState s) {
        switch (s) {
        case GST_WEBRTC_DATA_CHANNEL_STATE_OPEN:
            return DataChannelState::open;
        case GST_WEBRTC_DATA_CHANNEL_STATE_CLOSING:
            return DataChannelState::closing;
        case GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED:
            return DataChannelState::closed;
        default:
            return DataChannelState::connecting;
        }
    }
    static void onStateNotify(GObject *obj, GParamSpec *, gpointer data) {
        GstWebRTCDataChannelState s{};
        g_object_get(obj, "ready-state", &s, nullptr);
        const auto state = toState(s);
        // _lastState is touched only in this posted step, which drops repeats. It starts as
        // connecting, so a first notification of connecting reports nothing, and open, open,
        // closed gives two callbacks. state() reads the channel itself and can be ahead of
        // onStateChange.
        postTo(*static_cast<WeakBox<GstDataChannel> *>(data), [state](GstDataChannel &dc) {
            if (dc._lastState == state) return;
            dc._lastState = state;
            if (dc.onStateChange) dc.onStateChange(state);
        });
    }
    static void onData(GstWebRTCDataChannel *, GBytes *bytes, gpointer data) {
        gsize n = 0;
        const auto *p = static_cast<const char *>(bytes ? g_bytes_get_data(bytes, &n) : nullptr);
        // The bytes belong to the emitter, so they are copied before posting. An empty message has
        // a null data pointer and n = 0, and arrives as an empty array.
        DataChannelMessage m{true, QByteArray(p ? p : "", static_cast<qsizetype>(n))};
        postTo(*static_cast<WeakBox<GstDataChannel> *>(data), [m](GstDataChannel &dc) {
            if (dc.onMessage) dc.onMessage(m);
        });
    }
    static void onString(GstWebRTCDataChannel *, const gchar *text, gpointer data) {
        DataChannelMessage m{false, QByteArray(text ? text : "")};
        postTo(*static_cast<WeakBox<GstDataChannel> *>(data), [m](GstDataChannel &dc) {
            if (dc.onMessage) dc.onMessage(m);
        });
    }
    static void onLow(GstWebRTCDataChannel *, gpointer data) {
        postTo(*static_cast<WeakBox<GstDataChannel> *>(data), [](GstDataChannel &dc) {
            if (dc.onBufferedAmountLow) dc.onBufferedAmountLow();
        });
    }

    GstWebRTCDataChannel *_ch;
    DataChannelState _lastState = DataChannelState::connecting;
};

} // namespace webrtc::gst
