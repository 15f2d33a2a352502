/*
 * Each function builds its own LoginItems and queries it; removal happens only when indexOf finds
 * the entry.
 */
#include "tools/LoginItem.h"

#include "platform/LoginItems.h"

bool IsLoginItem()
{
    return NumLoginItem() >= 0;
}

int NumLoginItem()
{
    return LoginItems().indexOf();
}

void SetLoginItem(bool enable)
{
    LoginItems items;
    if (enable)
        items.add();
    else if (items.indexOf() >= 0)
        items.remove();
}
