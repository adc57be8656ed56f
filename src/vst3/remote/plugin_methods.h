// The objects and methods of a plug-in that runs in a worker process: what
// our proxies ask the worker, and what the worker asks us back.
//
// The worker's plug-in host is object kPluginHostObject; every object of the
// plug-in's it made for us (its factory's instances and their views) gets an
// id of its own, above kFirstPluginObject, valid until we release it. A
// request names the object and one of the methods below; a payload's layout
// is written beside its method as "in: ...; out: ...". Every answer to a
// plug-in method starts with the i32 tresult the plug-in gave.
//
// Our side is called back as object kHostObject (the plug-in's edits and
// restart requests), and as the id of a view (its frame's resizeView).
#pragma once

#include <cstdint>

namespace pendrel::remote {

constexpr std::uint32_t kPluginHostObject = 1;
constexpr std::uint32_t kFirstPluginObject = 16;
constexpr std::uint32_t kHostObject = 1;

// The faces an object of the plug-in's shows (a bit each): our proxy answers
// queryInterface for these and no others.
namespace face {
constexpr std::uint32_t kComponent = 1u << 0;
constexpr std::uint32_t kProcessor = 1u << 1;
constexpr std::uint32_t kController = 1u << 2;
constexpr std::uint32_t kConnection = 1u << 3;
constexpr std::uint32_t kUnitInfo = 1u << 4;
constexpr std::uint32_t kView = 1u << 5;
constexpr std::uint32_t kViewScale = 1u << 6;
constexpr std::uint32_t kFactory2 = 1u << 7;
constexpr std::uint32_t kFactory3 = 1u << 8;
} // namespace face

// Statuses of the worker's own, beside the channel's (kStatusOk is success).
constexpr std::uint32_t kStatusNoObject = 1; // the object id names nothing (any more)

// How a load in the worker ended.
enum class WorkerLoad : std::uint32_t {
    opened = 0,
    notLoaded = 1,  // not a library
    initFailed = 2, // its InitDll answered false
    noFactory = 3,  // no GetPluginFactory, or it gave none
};

namespace host_method {
// in: utf16 module path; out: u32 WorkerLoad, then (opened) u32 factory faces,
// the factory info (utf8 vendor, url, email; i32 flags), u32 class count and
// each class: 16 bytes cid, i32 cardinality, utf8 category, utf8 name; bool
// info2: utf8 subCategories, utf8 vendor, utf8 version, utf8 sdkVersion, u32
// classFlags; bool unicode: utf16 name, utf16 vendor, utf16 version, utf16
// sdkVersion.
constexpr std::uint32_t kLoad = 1;
// in: 16 bytes cid, 16 bytes iid; out: i32 result, u32 object, u32 faces.
constexpr std::uint32_t kCreate = 2;
// in: u32 object: our proxy let go of it.
constexpr std::uint32_t kRelease = 3;
// in: utf16 section, utf16 request event, utf16 answer event: the block area.
constexpr std::uint32_t kOpenAudio = 4;
} // namespace host_method

namespace plugin_method {
// IPluginBase
constexpr std::uint32_t kInitialize = 100; // out: result
constexpr std::uint32_t kTerminate = 101;
// IComponent
constexpr std::uint32_t kGetControllerClassId = 110; // out: result, 16 bytes
constexpr std::uint32_t kSetIoMode = 111;            // in: i32
constexpr std::uint32_t kGetBusCount = 112;          // in: i32 type, i32 dir; out: result(count)
constexpr std::uint32_t kGetBusInfo = 113;           // in: type, dir, index; out: result, BusInfo
constexpr std::uint32_t kActivateBus = 114;          // in: type, dir, index, bool
constexpr std::uint32_t kSetActive = 115;            // in: bool
// in: bytes (the stream from its position to its end); out: result, u64 read
constexpr std::uint32_t kSetState = 116;
constexpr std::uint32_t kGetState = 117; // out: result, bytes
constexpr std::uint32_t kGetRoutingInfo = 118;
// IAudioProcessor
constexpr std::uint32_t kSetBusArrangements = 200;   // in: u32 n, u64 each; u32 n, u64 each
constexpr std::uint32_t kGetBusArrangement = 201;    // in: dir, index; out: result, u64
constexpr std::uint32_t kCanProcessSampleSize = 202; // in: i32
constexpr std::uint32_t kGetLatencySamples = 203;    // out: result (the samples, as u32)
constexpr std::uint32_t kSetupProcessing = 204;      // in: i32 mode, i32 size, i32 max, f64 rate
constexpr std::uint32_t kSetProcessing = 205;        // in: bool
constexpr std::uint32_t kGetTailSamples = 206;       // out: result (the samples, as u32)
// IEditController
constexpr std::uint32_t kSetComponentState = 300; // as kSetState
constexpr std::uint32_t kControllerSetState = 301;
constexpr std::uint32_t kControllerGetState = 302;
constexpr std::uint32_t kGetParameterCount = 303;
constexpr std::uint32_t kGetParameterInfo = 304;      // in: i32; out: result, ParameterInfo
constexpr std::uint32_t kGetParamStringByValue = 305; // in: u32 id, f64; out: result, utf16
constexpr std::uint32_t kGetParamValueByString = 306; // in: u32 id, utf16; out: result, f64
constexpr std::uint32_t kNormalizedToPlain = 307;     // in: u32 id, f64; out: result, f64
constexpr std::uint32_t kPlainToNormalized = 308;
constexpr std::uint32_t kGetParamNormalized = 309; // in: u32 id; out: result, f64
constexpr std::uint32_t kSetParamNormalized = 310; // in: u32 id, f64
// out: result, u32 n, then n of (u32 id, f64 value): every parameter's value
// now, in the controller's order (at most 65536).
constexpr std::uint32_t kGetAllParamNormalized = 313;
constexpr std::uint32_t kSetComponentHandler = 311; // in: bool (ours, or none)
constexpr std::uint32_t kCreateView = 312;          // in: utf8 name; out: result, u32 view, faces
// IConnectionPoint
constexpr std::uint32_t kConnect = 400; // in: u32 the other object
constexpr std::uint32_t kDisconnect = 401;
// IUnitInfo
constexpr std::uint32_t kGetUnitCount = 500;
constexpr std::uint32_t kGetUnitInfo = 501; // in: i32; out: result, i32 id, parent, list, utf16
constexpr std::uint32_t kGetProgramListCount = 502;
constexpr std::uint32_t kGetProgramListInfo = 503; // in: i32; out: result, i32 id, count, utf16
constexpr std::uint32_t kGetProgramName = 504;     // in: i32 list, i32 index; out: result, utf16
constexpr std::uint32_t kGetSelectedUnit = 505;
// IPlugView
constexpr std::uint32_t kIsPlatformTypeSupported = 600; // in: utf8
constexpr std::uint32_t kAttached = 601;                // in: u64 parent window, utf8 type
constexpr std::uint32_t kRemoved = 602;
constexpr std::uint32_t kOnWheel = 603;   // in: f64
constexpr std::uint32_t kOnKeyDown = 604; // in: u16 key, i16 code, i16 modifiers
constexpr std::uint32_t kOnKeyUp = 605;
constexpr std::uint32_t kGetSize = 606;  // out: result, i32 l, t, r, b
constexpr std::uint32_t kOnSize = 607;   // in: i32 l, t, r, b
constexpr std::uint32_t kOnFocus = 608;  // in: bool
constexpr std::uint32_t kSetFrame = 609; // in: bool (ours, or none)
constexpr std::uint32_t kCanResize = 610;
constexpr std::uint32_t kCheckSizeConstraint = 611;   // in: rect; out: result, rect
constexpr std::uint32_t kSetContentScaleFactor = 612; // in: f64
} // namespace plugin_method

namespace host_callback {
// in: u32 n, then n of (u32 id, f64 value): performEdit; i32 restart flags
// (restartComponent, a changed program list as its flags).
constexpr std::uint32_t kEdits = 1;
// To a view's id: in: i32 l, t, r, b; out: i32 result.
constexpr std::uint32_t kResizeView = 2;
} // namespace host_callback

} // namespace pendrel::remote
