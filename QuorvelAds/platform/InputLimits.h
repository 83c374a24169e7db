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
// for seconds, not a minute; a host that drips data is held to the rate
// floor and the time limits below. Tracking requests (impressions, VAST and
// page trackers, click trackers, overlay events) get the connect and read
// limits of mature HTTP clients. Images get less: the image places
// (kImagePlaceLimit) go round the ads in turn, and an ad drawn after eight
// ads whose images all hang (sixteen hung images over six places) has its
// second image started after two stalls in a row: 2 x 2.5 s = 5 s.
inline constexpr Duration kTrackingStallLimit = std::chrono::seconds(10);
inline constexpr Duration kImageStallLimit = std::chrono::milliseconds(2500);

// HTTP transfers of the shared session: the longest a place is held,
// whatever a host sends and at whatever rate (the rate floor below lets a
// slower one go sooner). A tracking GET, the ad server's own impression and
// click GETs among them, ends at most kTrackingTimeLimit after its start,
// so that sixteen ads whose trackers all drip just above the floor, filling
// the session's places, free them within 15 s. A tracking GET is a ping:
// once its host's status line has come, the ping has reached the host, and
// whatever ends the GET then (this limit, the rate floor, a pause, a broken
// connection) delivers it with what came of its body; it is not given up.
// An honest slow link has its ping well within the limit: on GPRS, the
// slowest mobile data in use (20 to 40 kbit/s, round trips of up to a
// second), a ping's name lookup, connection, TLS handshake, request and
// status line take some six round trips and a few kilobytes, under 10 s.
// So the limit cuts only a host that holds its answer back, or a body that
// nothing waits for.
//
// An image GET ends at most kImageTimeLimit after the image loader hands
// the image its place (services/CreativeImageLoader.h), its wait for a
// place in the session included, so that an image place is held at most
// that long and then its decode; and at most kImageTransferTimeLimit after
// it starts, the time a tracking GET may hold a session place, so that a
// host that drips an image without announcing its length holds the image
// place no longer than that; and while another ad's image waits for its
// first turn, an image on its first turn holds its place one
// kImageRateWindow (its time share, services/CreativeImageLoader.h). An
// image waits in the session about as long
// as the tracking GETs that fill its places hold them, at most
// kTrackingTimeLimit, and then still has 5 s to come: a 1 MB image on a
// link of 2 Mbit/s. With nothing ahead of it, 15 s leave a 1 MB image time
// enough on a link of 0.6 Mbit/s.
inline constexpr Duration kTrackingTimeLimit = std::chrono::seconds(15);
inline constexpr Duration kImageTimeLimit = std::chrono::seconds(20);
inline constexpr Duration kImageTransferTimeLimit = kTrackingTimeLimit;

// HTTP transfers of the shared session: how soon a host that drips its
// answer is let go. A tracking or image GET moves at least
// kTransferRateFloor bytes a second over each window of its kind
// (kTrackingRateWindow, kImageRateWindow), the first opening with the
// response's first byte (http/TransferRateFloor.h): one that moves less
// ends (`timedOut`) as one that moves nothing does, so that a host sending a
// byte a second holds a tracking place for 5 s and an image place for
// 2.5 s after its first byte, not for the GET's 15 s or the image's.
// The floor, 1 KiB/s (8 kbit/s), is far below what an honest slow link
// carries once data moves: GPRS, the slowest mobile data in use, gives 20
// to 40 kbit/s, 2.5 to 5 times the floor, so its window passes even when
// the data stops for half of it. A tracking answer (a pixel, an empty 204)
// ends before its first window does and is never judged (a ping whose body
// is let go after its status line is delivered, kTrackingTimeLimit). The
// image window is the image stall limit, so that dripping images go round
// the image places as hung ones do; the tracking window is half the
// tracking stall limit, so that sixteen ads whose trackers all drip,
// filling the session's places, let them go at 5 s, and another ad's
// images, waiting behind them, start then. The ad server's impression and
// click GETs are tracking GETs with the same floor. Its loads and reports
// have none: their places are their own, no creative's host can take them,
// and a dripping ad server is one that is failing, which their 30 s limit
// ends.
//
// Each window also looks ahead: where the response announced its body's
// length, a window at whose rate the rest of the body would come only after
// the GET's time limit lets the GET go there, since it cannot finish. An
// image that announces 3 MB and drips at 1.5 KiB/s leaves the large image
// place at its first window, 2.5 s, instead of holding it for its whole
// time limit; a body fast enough to come in time is kept, whatever it
// announces, and each window asks again at its own rate. The image window is
// also an image's time share: while another ad's image waits for its first
// turn, an image that has held its place a window without ending, and whose
// announced length (if any) does not show it whole within another, gives
// the place back once and waits for a second turn. So a host that drips
// just above the floor without announcing a length holds an image place
// 2.5 s, not 15 s, while others wait, and an honest slow image is fetched
// again once at most, never failed for it.
inline constexpr std::size_t kTransferRateFloor = 1024;
inline constexpr Duration kTrackingRateWindow = std::chrono::seconds(5);
inline constexpr Duration kImageRateWindow = std::chrono::milliseconds(2500);

// HTTP transfers in flight: each session runs at most this many transfers
// at once, and at most kHostTransferLimit of them to one host (host name
// and port); the others wait, holding nothing but their request until they
// start. In the shared session (tracking, click trackers, images) one owner
// (an ad, a page, the SDK itself) holds at most kOwnerTransferLimit places,
// and free places go in turn to the owners with waiting transfers, so that
// one ad's hung trackers cannot hold the places of another: sixteen owners
// whose every tracker hangs are needed to fill the shared session, and eight
// of them leave half its places to the others. The shared session's
// first-party places (below) come besides these, and count apart.
inline constexpr std::size_t kSessionTransferLimit = 64;
inline constexpr std::size_t kHostTransferLimit = 6;
inline constexpr std::size_t kOwnerTransferLimit = 4;

// HTTP transfers of the shared session that are the SDK's own, the ad
// server's URLs: an ad's impression GET (the ad response's impression URL)
// and the GET of a click whose URL is on one of the ad response's click
// hosts (its valid click hosts: the ad server's click URL). Every other URL
// an ad or a page gives is third-party: its trackers and images, and the
// click-through URL of a creative (a VAST creative's or companion's, a
// native ad's) on any other host. The SDK's own run in places of their own,
// this many, beside the kSessionTransferLimit places of the third-party
// transfers, so that they never wait behind those, however many of them
// hang or drip: an ad whose impression list sends 64 trackers to hosts that
// never answer still has its own impression GET start at once.
//
// No ad can fill these places: one ad holds at most
// kFirstPartyOwnerTransferLimit of them, so that it takes
// kFirstPartyTransferLimit ads at once whose own GETs all hang or drip to
// hold them all. With fewer (eight, say: half), another ad's own GET starts
// at once, whatever they send and however long their GETs may last. With that
// many or more, it takes the first place that frees, ahead of what those ads
// still have waiting (an ad whose GET ends goes behind it in turn), and a
// place frees within a GET's time limits. One place is enough for an ad: its
// own GETs are its impression GET (an ad response gives one impression URL)
// and one GET a click, which go one after another; a list of its own at the
// list cap (64 URLs) would still all be sent, one URL at a time, and only
// GETs repeated past its waiting share (below) are refused. A host is held to
// kHostTransferLimit among these places too, counted apart from the
// third-party places (which they must not wait behind): the ad server's host
// takes six at once, and the others go to other hosts.
inline constexpr std::size_t kFirstPartyTransferLimit = 16;
inline constexpr std::size_t kFirstPartyOwnerTransferLimit = 1;

// Ad-server calls: reports and metrics ("ReportError", "ReportMetric") go in
// a session of their own that runs at most this many at once, so that a
// report endpoint that is slow to answer holds none of the kHostTransferLimit
// places of the ad loads ("RequestAds"), which have their own session.
inline constexpr std::size_t kAdServerReportTransferLimit = 2;

// Connections: the SDK's three sessions (the shared one with its
// third-party and first-party places, the ad server's loads with
// kHostTransferLimit places and its reports) run at most this many
// transfers at once, each on a connection of its own at most, over the one
// curl transport, which keeps at most this many connections open, in use or
// idle (it closes the oldest idle one to make room for a new one). So the
// SDK holds at most this many sockets to servers (besides curl's own socket
// pairs, which wake its worker and carry name resolutions).
inline constexpr std::size_t kConnectionLimit =
    kSessionTransferLimit + kFirstPartyTransferLimit + kHostTransferLimit + kAdServerReportTransferLimit;

// HTTP transfers waiting for a place: the most bytes the waiting transfers of
// one session may hold, their records included: each counted as its
// request's URL, method, header fields and body and a fixed share for its
// record, place among the deadlines and completion, and each record of a
// host or an owner as a fixed share (TransferLimiter.h). A transfer that
// would have to wait past it fails at once; one that can start now, or finds
// none waiting, is always taken. A transfer's time limit (kGetTimeLimit,
// kAdServerCallTimeLimit) counts its wait: one that waits past it ends.
inline constexpr std::size_t kWaitingTransferByteLimit = 16 * kMebibyte;

// Tracking URLs: each list of them that an answer or a page gives (the
// impression, click-tracking and overlay event-tracker lists, the URLs of
// one VAST event) is requested up to this many entries, in list order; the
// rest are left out and reported once.
inline constexpr std::size_t kTrackingURLListLimit = 64;

// HTTP transfers waiting for a place, one owner's in the shared session: an
// ad (whose repeatable events and lists all count against it) or a page
// keeps at most kOwnerWaitingTransferLimit transfers waiting, and at most
// kOwnerWaitingByteLimit of the waiting bytes (its transfers, and its
// records of them with their hosts' names). Past either, its transfer that
// would wait fails at once with an error that says so, while the other
// owners' transfers still wait their turn. The bound keeps every list an
// honest ad fires at once, each up to kTrackingURLListLimit: at a video's
// start its impression, creativeView and start lists fire together (192
// URLs, of which kOwnerTransferLimit start), and a fourth list's room lets
// the next event (a quartile, a click's tracking list) fire while those
// still go out. Only an owner that fires its lists again and again while
// its hosts hang (a pause and resume list at each trip to the background)
// reaches it. The bytes are those of 256 transfers whose URLs take up to
// 3 KiB each, and a sixteenth of the session's (kWaitingTransferByteLimit):
// only many owners together fill the queue.
inline constexpr std::size_t kOwnerWaitingTransferLimit = 4 * kTrackingURLListLimit;
inline constexpr std::size_t kOwnerWaitingByteLimit = kWaitingTransferByteLimit / 16;

// HTTP transfers waiting for a first-party place (kFirstPartyTransferLimit):
// the most bytes they may hold, counted as for kWaitingTransferByteLimit; a
// first-party GET that would wait past it fails at once, and is logged. One
// ad keeps at most kFirstPartyOwnerWaitingTransferLimit of them waiting and
// at most kFirstPartyOwnerWaitingByteLimit of the bytes (its first waiting
// GET's included), counted as for kOwnerWaitingByteLimit: room for an
// impression list at the list cap waiting behind the ad's one place (63
// URLs of up to 3 KiB each) and for the clicks that come meanwhile, and a
// quarter of the waiting bytes, so that one ad's waiting GETs never refuse
// another ad's own GET. It takes four ads at their share to fill the
// waiting bytes, and even then they refuse only a GET that must wait: one
// that finds the places full too.
inline constexpr std::size_t kFirstPartyWaitingByteLimit = kWaitingTransferByteLimit / 16;
inline constexpr std::size_t kFirstPartyOwnerWaitingTransferLimit = 2 * kTrackingURLListLimit;
inline constexpr std::size_t kFirstPartyOwnerWaitingByteLimit = kFirstPartyWaitingByteLimit / 4;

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
// together (the curl transport grows a body's buffer to its limit at most),
// besides the one decode: less than two whole bodies.
//
// An image waits for a place as long as the images ahead of it in turn
// take, with no limit of its own, so that a healthy image is never failed
// for waiting behind other ads' decodes. What bounds the wait is that every
// place comes free: a GET within kImageTimeLimit of the place's hand-over,
// its wait in the session included (within about kImageStallLimit for a
// host that does not answer, one rate window for one that drips or whose
// announced body cannot come in time), a decode within the decoding limits
// above (seconds); and that free places go round the ads in turn, one image
// of each ad that waits.
inline constexpr std::size_t kImagePlaceLimit = 6;
inline constexpr std::size_t kImagePlaceByteLimit = 2 * kMebibyte;
inline constexpr std::size_t kImageLargePlaceLimit = 1;

// Property-list files (the SDK's and the app's Info.plist): the most bytes
// of a file that is read. Real Info.plist files take kilobytes; this leaves
// room for an app's of 100,000 generated keys (2.6 MB of XML, 2 MB binary)
// and more. It bounds what a file that is no Info.plist (a link to
// /dev/zero, a log written in its place) can make the reader take: the XML
// reader holds at most 17 bytes for each byte of the file at its peak (a
// value's place in its container is 40 bytes, `<true/>` is 7, and a list
// being grown holds its old places beside the new), so a file at the limit
// is read within 68 MiB besides its own bytes
// (bench/property_list_benchmarks.cpp measures the worst shapes); the
// binary reader's values are bounded apart (kBinaryPropertyListValueLimit).
inline constexpr std::size_t kPropertyListFileByteLimit = 4 * kMebibyte;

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
