/*
 * Sends touch cursors as TUIO over OSC with liblo. makeTuioSender checks host and port and hands
 * the new address to a sender, which owns it and frees it at the end. Each frame goes out as one
 * bundle: the source, the ids still alive, one set message per entry in the frame's set list, then
 * the frame number.
 */
#include "platform-tuio.h"

#include <lo/lo.h>

#include <QDebug>

namespace slate {

namespace {

constexpr char kCursorPath[] = "/tuio/2Dcur";

class LibloTuioSender final : public TuioTransport {
public:
    LibloTuioSender(lo_address address, std::string strSource)
        : m_address(address), m_strSource(std::move(strSource))
    {
    }
    ~LibloTuioSender() override { lo_address_free(m_address); }
    // Two copies would free the same address twice.
    LibloTuioSender(const LibloTuioSender&) = delete;
    LibloTuioSender& operator=(const LibloTuioSender&) = delete;

    bool send(const TuioFrame& frame) override
    {
        lo_bundle bundle = lo_bundle_new(LO_TT_IMMEDIATE);
        if (!bundle)
            return false;
        lo_message source = lo_message_new();
        lo_message_add_string(source, "source");
        lo_message_add_string(source, m_strSource.c_str());
        lo_bundle_add_message(bundle, kCursorPath, source);

        lo_message alive = lo_message_new();
        lo_message_add_string(alive, "alive");
        // An empty list still yields an alive message, without ids, which tells the receiver that
        // no cursor is left.
        for (const std::int32_t nId : frame.alive)
            lo_message_add_int32(alive, nId);
        lo_bundle_add_message(bundle, kCursorPath, alive);

        for (const TuioCursor& c : frame.set) {
            lo_message set = lo_message_new();
            lo_message_add_string(set, "set");
            lo_message_add_int32(set, c.nSessionId);
            lo_message_add_float(set, c.fX);
            lo_message_add_float(set, c.fY);
            lo_message_add_float(set, c.fVelocityX);
            lo_message_add_float(set, c.fVelocityY);
            lo_message_add_float(set, c.fAcceleration);
            lo_bundle_add_message(bundle, kCursorPath, set);
        }

        lo_message fseq = lo_message_new();
        lo_message_add_string(fseq, "fseq");
        lo_message_add_int32(fseq, frame.nFrameSequence);
        lo_bundle_add_message(bundle, kCursorPath, fseq);

        // The address is UDP, so success means the bundle was handed to the network, not that
        // anyone received it.
        const int nSent = lo_send_bundle(m_address, bundle);
        // Frees the messages along with the bundle; lo_bundle_free would leave them allocated.
        lo_bundle_free_recursive(bundle);
        // A receiver that is not there is no fault of ours; say it once.
        if (nSent < 0 && !m_bFailureLogged) {
            m_bFailureLogged = true;
            qInfo().noquote() << "tuio: cannot send:" << lo_address_errstr(m_address);
        }
        return nSent >= 0;
    }

private:
    lo_address m_address;
    std::string m_strSource;
    bool m_bFailureLogged = false;
};

}  // namespace

std::unique_ptr<TuioTransport> makeTuioSender(const std::string& strHost, int nPort,
                                              const std::string& strSource)
{
    // A bad port, an empty host or an address liblo refuses gives a null pointer, so callers have
    // to test the result before sending.
    if (nPort <= 0 || nPort > 65535 || strHost.empty())
        return nullptr;
    lo_address address = lo_address_new(strHost.c_str(), std::to_string(nPort).c_str());
    if (!address)
        return nullptr;
    return std::make_unique<LibloTuioSender>(address, strSource);
}

}  // namespace slate
