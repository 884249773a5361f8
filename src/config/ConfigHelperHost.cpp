// Where the tables reach outside the game: the app's channel. Kept apart from the table code so
// that the table tests can pin the channel.
#include "config/ConfigHelper.h"
#include "framework/AppInformation.h"

void ConfigHelper::loadIsOfficial() { isOfficial = AppInformation::getInstance()->app_channel_name == "official"; }
