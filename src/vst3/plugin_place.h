// Where a plug-in's code runs: in our process, or in a worker process of its
// own (tools/pendrel-worker), which it may crash or hang without taking the
// host with it.
#pragma once

namespace pendrel {

enum class PluginPlace { inProcess, separateProcess };

} // namespace pendrel
