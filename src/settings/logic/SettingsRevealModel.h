#pragma once

// A request from elsewhere (the tray menu, the panel's language menu) to show the favourite
// translation languages in the settings window: a pending flag that the settings view consumes,
// and a token that grows with every request so a page already on screen notices. Main thread
// only; owned by the composition root and handed to the settings view.

#include "core/Published.h"

namespace quorvane {

class SettingsRevealModel {
public:
    Published<long long> favoriteLanguagesToken{0};

    // Marks the request pending, then announces it.
    void requestFavoriteLanguages() {
        m_favoriteLanguagesPending = true;
        favoriteLanguagesToken.set(favoriteLanguagesToken.get() + 1);
    }
    bool isFavoriteLanguagesPending() const { return m_favoriteLanguagesPending; }
    // Whether a request was pending; it no longer is afterwards, so one request reveals once.
    bool consumeFavoriteLanguagesRequest() { return std::exchange(m_favoriteLanguagesPending, false); }

private:
    bool m_favoriteLanguagesPending = false;
};

} // namespace quorvane
