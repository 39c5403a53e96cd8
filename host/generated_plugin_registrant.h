#pragma once

namespace vantorra {

class PluginRegistry;

// Registers the platform services the library calls, in this order: folder picker,
// credential store, application information, preferences, and the SQLite provider.
void RegisterGeneratedPlugins(PluginRegistry* registry);

}  // namespace vantorra
