/*
 * Builds the tracking engine: it creates the pointer output and the calibration window, places
 * them with the message boxes in ControllerParts, and hands all of it to an adapter that owns the
 * controller. The controller sees the output through raw pointers, so the adapter subclass here
 * keeps the output alive and destroys the controller before it.
 */
#include "app-engine.h"

#include "app-controller-adapter.h"
#include "settings-input-choices.h"
#include "app-message-boxes.h"
#include "app-text-provider.h"
#include "app-tracking-output.h"
#include "calibration-window-surface.h"
#include "settings-language.h"
#include "tracking-calib-handlers.h"

namespace slate {

namespace {

class LanguageCalibTexts final : public CalibTexts {
public:
    QString calibText(int k) const override { return LanguageTexts::calibText(k); }
    bool isRightToLeft() const override { return LanguageTexts::isRightToLeft(); }
};

// The controller together with the pieces it drives but does not own.
class Engine final : public ControllerAdapter {
public:
    // The base builds the controller first, while parts already point at the output; attach() has
    // to wait for the body, when both exist.
    Engine(ConfigStore* pConfig, ControllerParts parts, std::unique_ptr<TrackingOutput> pOutput,
           CalibrationSurface* pWindow, QObject* pParent)
        : ControllerAdapter(pConfig, &s_texts, std::move(parts), pWindow, pParent),
          m_pOutput(std::move(pOutput))
    {
        m_pOutput->attach(controller());
    }
    ~Engine() override
    {
        // The controller goes first: its worker uses the output to the end.
        destroyController();
    }

    // Static because the base constructor takes its address before any member of Engine is
    // constructed.
    static LanguageTextProvider s_texts;

private:
    // Members are destroyed before the base class, so without the call in the destructor the
    // output would go before the controller.
    std::unique_ptr<TrackingOutput> m_pOutput;
};

LanguageTextProvider Engine::s_texts;

}  // namespace

std::unique_ptr<MainWindowControl> makeEngine(ConfigStore* pConfig, MessageBoxes* pBoxes, QObject* pParent,
                                           std::unique_ptr<LibraryLoader> pD2xx)
{
    // The window gets a pointer to it, so it must outlive every engine; a static lasts until the
    // program exits.
    static LanguageCalibTexts s_calibTexts;
    InputChoices::instance().loadFrom(*pConfig);
    auto pOutput = std::make_unique<TrackingOutput>();
    auto pWindow = std::make_unique<CalibrationWindowSurface>(std::make_unique<CalibrationWindow>(nullptr, pConfig, &s_calibTexts));
    // Take both plain pointers now: pWindow is empty once it has moved into the parts.
    CalibrationWindow* pDialog = &pWindow->dialog();
    CalibrationSurface* pWindowSeen = pWindow.get();

    ControllerParts parts;
    parts.pLoader = std::move(pD2xx);
    parts.pNotifier = pBoxes;
    parts.pUi = pBoxes;
    parts.pPointer = pOutput.get();
    parts.pSpotFrames = pOutput.get();
    parts.pCalibWindow = std::move(pWindow);
    parts.makeHandlers = [](HandlerHost& host, ProjectorLink& link, ConfigStore& config) {
        return std::unique_ptr<StateHandlers>(std::make_unique<CalibrationHandlers>(host, link, config));
    };
    // Moving pOutput leaves the object where it is, so the pointers stored in parts stay valid.
    auto pEngine = std::make_unique<Engine>(pConfig, std::move(parts), std::move(pOutput), pWindowSeen, pParent);
    // Escape is reported by the window itself, not by the controller, hence a connection past the
    // adapter's own.
    QObject::connect(pDialog, &CalibrationWindow::cancelledByUser, pEngine.get(), &MainWindowControl::calibrationCancelled);
    return pEngine;
}

}  // namespace slate
