// Joins the client's parts that meet through hooks (see gui_connect.cpp).
#pragma once

void GuiConnectClientParts();
