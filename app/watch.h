// Watch mode: runs the batch, then rebuilds the pages whose files change until asked to stop.
// Reports through the progress and message sinks, like the batch.
#ifndef VELLUMIX_APP_WATCH_H
#define VELLUMIX_APP_WATCH_H

#include <csignal>

#include "app/batch.h"

// Quiet time after the last change of a burst before the rebuild starts: editors save in steps.
constexpr int kSettleMilliseconds = 100;

// Runs the batch of `settings`, then watches the mask's folders (all of them with -r) and the
// folder of every file a page read; after each burst of changes it rebuilds, in mask order, the
// pages that -u would not skip, and rewrites the dependency file when there is one. An error is
// reported and watching goes on. Returns when `stop` (not owned) becomes non-zero: Done, or Failed
// when the system gave no watch queue (reported).
BatchOutcome RunWatch(CProgressSink& progress, CMessageSink& messages, CBatchSettings& settings,
                      const volatile std::sig_atomic_t* stop);

#endif  // VELLUMIX_APP_WATCH_H
