// The limits on what others send the SDK: ad servers, the hosts of creatives
// and trackers, publishers' bid payloads, the host app. Each bounds memory or
// time that a hostile or broken sender could otherwise make grow without end.
// They are all here, and listed in README.md.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "QuorvelAds/platform/Clock.h"

namespace QuorvelAds {

inline constexpr std::size_t kMebibyte = 1024 * 1024;

// HTTP transfers: the most bytes of one response's body, and of its header
// lines. A response past its limit stops there and fails the transfer.
inline constexpr std::size_t kAdServerAnswerByteLimit = 2 * kMebibyte;  // ad-server calls
inline constexpr std::size_t kImageByteLimit = 16 * kMebibyte;          // creative images
inline constexpr std::size_t kGetByteLimit = 1 * kMebibyte;             // every other GET

// HTTP transfers: the longest time one transfer may take in all, redirects
// included, however steadily data moves (each request also has its own
// time-out for a pause in the data).
inline constexpr Duration kAdServerCallTimeLimit = std::chrono::seconds(30);
inline constexpr Duration kGetTimeLimit = std::chrono::seconds(120);

// HTTP transfers of the shared session: how soon a host that does not answer
// is let go. A stall limit bounds both the connection (one that is not made
// within it fails) and each pause in the data once it is made (a transfer
// that moves no byte for that long fails), so that a hung host holds a place
// for seconds, not a minute; a host that drips data steadily is held to the
// time limit in all. Tracking requests (impressions, VAST and page trackers,
// click trackers, overlay events) get the connect and read limits of mature
// HTTP clients. Images get less: the image places (kImagePlaceLimit) go round
// the ads in turn, and an ad drawn after eight ads whose images all hang
// (sixteen hung images over six places) has its second image started after
// two stalls in a row: 2 x 2.5 s = 5 s, a third of the 15 s it may take. An
// image GET also ends kImageTimeLimit after the image loader sends it (its
// wait for an image place is not counted), which holds a host that drips its
// answer to that, and leaves an image of 1 MB time enough on a link of
// 0.6 Mbit/s.
inline constexpr Duration kTrackingStallLimit = std::chrono::seconds(10);
inline constexpr Duration kImageStallLimit = std::chrono::milliseconds(2500);
inline constexpr Duration kImageTimeLimit = std::chrono::seconds(15);

// HTTP transfers in flight: each session runs at most this many transfers
// at once, and at most kHostTransferLimit of them to one host (host name
// and port); the others wait, holding nothing but their request until they
// start. In the shared session (impressions, tracking, clicks, images) one
// owner (an ad, a page, the SDK itself) holds at most kOwnerTransferLimit
// places, and free places go in turn to the owners with waiting transfers,
// so that one ad's hung trackers cannot hold the places of another: sixteen
// owners whose every tracker hangs are needed to fill the shared session,
// and eight of them leave half its places to the others.
inline constexpr std::size_t kSessionTransferLimit = 64;
inline constexpr std::size_t kHostTransferLimit = 6;
inline constexpr std::size_t kOwnerTransferLimit = 4;

// Ad-server calls: reports and metrics ("ReportError", "ReportMetric") go in
// a session of their own that runs at most this many at once, so that a
// report endpoint that is slow to answer holds none of the kHostTransferLimit
// places of the ad loads ("RequestAds"), which have their own session.
inline constexpr std::size_t kAdServerReportTransferLimit = 2;

// Connections: the SDK's three sessions (the shared one, the ad server's
// loads with kHostTransferLimit places and its reports) run at most this
// many transfers at once, each on a connection of its own at most, over the
// one curl transport, which keeps at most this many connections open, in
// use or idle (it closes the oldest idle one to make room for a new one).
// So the SDK holds at most this many sockets to servers (besides curl's
// own socket pairs, which wake its worker and carry name resolutions).
inline constexpr std::size_t kConnectionLimit =
    kSessionTransferLimit + kHostTransferLimit + kAdServerReportTransferLimit;

// HTTP transfers waiting for a place: the most bytes the waiting transfers of
// one session may hold, their records included: each counted as its
// request's URL, method, header fields and body and a fixed share for its
// record, place among the deadlines and completion, and each record of a
// host or an owner as a fixed share (TransferLimiter.h). A transfer that
// would have to wait past it fails at once; one that can start now, or finds
// none waiting, is always taken. A transfer's time limit (kGetTimeLimit,
// kAdServerCallTimeLimit) counts its wait: one that waits past it ends.
inline constexpr std::size_t kWaitingTransferByteLimit = 16 * kMebibyte;

// HTTP transfers waiting for a place, one owner's in the shared session: an
// ad (whose repeatable events and lists all count against it) or a page
// keeps at most kOwnerWaitingTransferLimit transfers waiting, and at most
// kOwnerWaitingByteLimit of the waiting bytes (its transfers, and its
// records of them with their hosts' names). Past either, its transfer that
// would wait fails at once with an error that says so, while the other
// owners' transfers still wait their turn. An owner's share of the bytes is
// a sixteenth of the session's (kWaitingTransferByteLimit): only many owners
// together fill the queue.
inline constexpr std::size_t kOwnerWaitingTransferLimit = 64;
inline constexpr std::size_t kOwnerWaitingByteLimit = kWaitingTransferByteLimit / 16;

// Tracking URLs: each list of them that an answer or a page gives (the
// impression, click-tracking and overlay event-tracker lists, the URLs of
// one VAST event) is requested up to this many entries, in list order; the
// rest are left out and reported once.
inline constexpr std::size_t kTrackingURLListLimit = 64;

// Tracking requests a page asks for one at a time ("quorvelTrackOpen", the
// wrapper event "requestTracker"): one page keeps at most this many waiting
// or in flight; past it, each further request is refused and reported.
inline constexpr std::size_t kPageTrackingRequestLimit = 64;

// Decoding messages from the ad server (answers and bid payloads): the most
// message bytes accepted, and the memory the decoded values may take.
inline constexpr std::size_t kMessageByteLimit = 2 * kMebibyte;
inline constexpr std::size_t kDecodingMemoryBudget = 32 * kMebibyte;

// Creative images: the most pixels (width times height, read from the
// image's header before any pixel is decoded) of an image that is decoded,
// 4096 by 4096; and the most scans of a progressive JPEG, each of which
// walks the whole image again.
inline constexpr std::uint64_t kImagePixelLimit = 16'777'216;
inline constexpr int kJPEGScanLimit = 500;

// Creative images, the memory of one decode: the longest side (width or
// height, read from the header with the pixels) of an image that is decoded,
// since the decoders' rows grow with the width; and the most memory libjpeg
// may take for one image, most of it the coefficients that a progressive or
// multi-scan image keeps until its last scan (past it, the image is not
// decoded). With these, decoding one image takes under 96 MiB besides its
// decoded pixels, whatever the data.
inline constexpr std::uint32_t kImageSideLimit = 16'384;
inline constexpr std::size_t kJPEGMemoryLimit = 64 * kMebibyte;

// Creative images in sum, across the SDK (services/CreativeImageLoader.h):
// an image holds a place from the moment its GET starts until its body has
// been decoded and let go, and the decodes run one at a time, so the bodies
// being fetched or waiting for their decode are bounded by the places,
// however many ads load. Fetching needs more places than decoding: a GET
// mostly waits for the network, and a few hosts that never answer must not
// hold every place. So there are six places, each of whose GETs may take at
// most kImagePlaceByteLimit bytes, enough for nearly every creative image;
// an image found larger (its GET ends with responseTooLarge) is fetched
// again in one of kImageLargePlaceLimit large places, whose GET may take
// kImageByteLimit. The bodies then hold at most 6 x 2 MiB + 16 MiB = 28 MiB
// together (each in a buffer that may grow past its limit while it arrives),
// besides the one decode: less than two whole bodies.
//
// An image waits for a place as long as the images ahead of it in turn
// take, with no limit of its own, so that a healthy image is never failed
// for waiting behind other ads' decodes. What bounds the wait is that every
// place comes free: a GET within kImageTimeLimit of its start (within about
// kImageStallLimit for a host that does not answer), a decode within the
// decoding limits above (seconds); and that free places go round the ads in
// turn, one image of each ad that waits.
inline constexpr std::size_t kImagePlaceLimit = 6;
inline constexpr std::size_t kImagePlaceByteLimit = 2 * kMebibyte;
inline constexpr std::size_t kImageLargePlaceLimit = 1;

// Texts from answers, pages and the host. A log line, an error message or a
// report quotes at most kQuotedTextByteLimit bytes of any one text from an
// answer or a page (a response body, a URL, a page's command, event, message
// or overlay position), cut at a character boundary (QuotedText.h). A page's
// script message whose body is larger than kScriptMessageByteLimit
// (ScriptValue.h measures it) is refused before any of it is copied, and a
// URL a page sends that is longer than kPageURLByteLimit is not a URL. The
// API key travels in a header field of every ad-server call: a longer key
// than kAPIKeyByteLimit is refused.
inline constexpr std::size_t kQuotedTextByteLimit = 1024;
inline constexpr std::size_t kScriptMessageByteLimit = 256 * 1024;
inline constexpr std::size_t kPageURLByteLimit = 64 * 1024;
inline constexpr std::size_t kAPIKeyByteLimit = 4 * 1024;

}  // namespace QuorvelAds
