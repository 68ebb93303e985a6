/*
 * Settles the virtual projector's settings by precedence: an environment variable wins, then the
 * scenario's value, then a built-in default. The scenario is loaded first because the later
 * fallbacks read it. clientSocketPath looks only at the variable and the default, so a path set in
 * the scenario alone is unknown to it.
 */
#include "sim-environment.h"

#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

#include "sim-capture.h"

namespace slate::sim {

namespace {

// An unset variable and an empty one give the same result, so callers test only for empty.
std::string variable(const char* pName)
{
    const char* pValue = std::getenv(pName);
    return pValue ? std::string(pValue) : std::string();
}

// A folder of our own, mode 0700; false when it exists with other owners or
// wider rights (someone else could then swap the socket under us).
bool privateFolder(const std::string& strPath)
{
    ::mkdir(strPath.c_str(), 0700);
    // The result of mkdir is ignored because the folder may already exist; this check decides.
    // lstat does not follow links, so a symlink at the path is refused.
    struct stat st{};
    return ::lstat(strPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()
        && (st.st_mode & 077) == 0;
}

}  // namespace

std::string defaultStateRoot()
{
    const std::string strXdg = variable("XDG_STATE_HOME");
    // A relative path is ignored and the next fallback is used.
    if (!strXdg.empty() && strXdg[0] == '/')
        return strXdg + "/slatework/virtual-projector";
    const std::string strHome = variable("HOME");
    if (!strHome.empty())
        return strHome + "/.local/state/slatework/virtual-projector";
    return "/tmp/slatework-vp-" + std::to_string(::geteuid()) + "/state";
}

std::string defaultSocketPath()
{
    const std::string strRuntime = variable("XDG_RUNTIME_DIR");
    if (!strRuntime.empty() && strRuntime[0] == '/')
        return strRuntime + "/slatework-vp.sock";
    const std::string strFolder = "/tmp/slatework-vp-" + std::to_string(::geteuid());
    // This creates the folder if needed. On refusal the socket path is empty, which callers must
    // expect.
    if (!privateFolder(strFolder))
        return {};
    return strFolder + "/control.sock";
}

std::string clientSocketPath()
{
    const std::string strPath = variable(kSocketVariable);
    return strPath.empty() ? defaultSocketPath() : strPath;
}

ProjectorOptions optionsFromEnvironment(std::vector<std::string>& warnings)
{
    ProjectorOptions options;
    const std::string strScenario = variable(kScenarioVariable);
    if (!strScenario.empty())
        options.scenario = loadScenarioFile(strScenario, warnings);
    const Scenario& scenario = options.scenario;

    options.strStateRoot = variable(kStateDirVariable);
    if (options.strStateRoot.empty())
        options.strStateRoot = scenario.strStateDir.empty() ? defaultStateRoot() : scenario.strStateDir;
    options.strControlSocket = variable(kSocketVariable);
    if (options.strControlSocket.empty())
        options.strControlSocket = scenario.strControlSocket.empty() ? defaultSocketPath() : scenario.strControlSocket;

    options.bCapture = scenario.bCapture && !variable("DISPLAY").empty();
    int nWidth = 0;
    int nHeight = 0;
    if (options.bCapture && displaySize({}, nWidth, nHeight)) {
        // Monitors not named by the scenario split the X screen side by side.
        const int nModules = static_cast<int>(options.scenario.modules.size());
        for (int i = 0; i < nModules; ++i) {
            ModuleScenario& module = options.scenario.modules[static_cast<std::size_t>(i)];
            // Whole-number shares: 1920 pixels and three modules give 640 each, at 0, 640 and
            // 1280. Modules with a given monitor still count, so their share stays free.
            if (!module.bMonitorGiven)
                module.monitor = {i * nWidth / nModules, 0, nWidth / nModules, nHeight};
        }
    }
    return options;
}

}  // namespace slate::sim
