#pragma once

// The JavaScript the client runs in pages, each embedded from its file under js/ (or
// selector_engine.js) by the build.
namespace devtools::detail {

// The selector engine, installed in the client's isolated world of every document.
extern const char kSelectorEngineSource[];

// Functions for Runtime.callFunctionOn: the engine's entry points, called in the isolated world
// with an element or the document as `this`.
extern const char kQueryFirst[];
extern const char kQueryAll[];
extern const char kFirstIfVisible[];
extern const char kWaitForVisible[];
extern const char kIsVisible[];
extern const char kIsEnabled[];
extern const char kCheckClickable[];
extern const char kHitTarget[];
extern const char kPrepareFill[];

// Reads and focus of an element (`this`).
extern const char kInnerText[];
extern const char kTextContent[];
extern const char kGetAttribute[];
extern const char kInputValue[];
extern const char kFocus[];

// An expression for Runtime.evaluate: the doctype and the document element's markup.
extern const char kContent[];

}  // namespace devtools::detail
