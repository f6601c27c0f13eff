/*
 * Fills the online overlay's property manager with its screen handlers, then runs the base class's
 * initialisation.
 */
#include "User Interface/VodirNetUI/VodirNetUIPropertyManager.h"

#include "User Interface/DocumentationHandler.h"
#include "User Interface/LocalisationHandler.h"
#include "User Interface/RegistryHandler.h"
#include "User Interface/ShowAlertDialogHandler.h"
#include "User Interface/VodirNetUI/RemoteResourceHandler.h"
#include "User Interface/VodirNetUI/VodirNetAchievementsHandler.h"
#include "User Interface/VodirNetUI/MainVodirNetHandler.h"
#include "User Interface/VodirNetUI/VodirNetChatHandler.h"
#include "User Interface/VodirNetUI/VodirNetFriendsHandler.h"
#include "User Interface/VodirNetUI/VodirNetMatchmakingHandler.h"
#include "User Interface/VodirNetUI/VodirNetNotificationsHandler.h"
#include "User Interface/VodirNetUI/VodirNetSharedItemsHandler.h"

// Twelve handlers are added, each of a different class, so none of them is dropped by the
// one-per-class rule.
void VodirNetUIPropertyManager::Initialise()
{
    // One handler per class: a second of the same class is dropped.
    AddHandler(std::make_unique<DocumentationHandler>());
    AddHandler(std::make_unique<LocalisationHandler>());
    AddHandler(std::make_unique<RegistryHandler>());
    AddHandler(std::make_unique<ShowAlertDialogHandler>());
    AddHandler(std::make_unique<RemoteResourceHandler>());
    AddHandler(std::make_unique<MainVodirNetHandler>());
    AddHandler(std::make_unique<VodirNetNotificationsHandler>());
    AddHandler(std::make_unique<VodirNetAchievementsHandler>());
    AddHandler(std::make_unique<VodirNetSharedItemsHandler>());
    AddHandler(std::make_unique<VodirNetChatHandler>());
    AddHandler(std::make_unique<VodirNetFriendsHandler>());
    AddHandler(std::make_unique<VodirNetMatchmakingHandler>());
    // Runs after all twelve AddHandler calls, so the base class's set-up already has every handler
    // in place.
    PropertyManager::Initialise();
}
