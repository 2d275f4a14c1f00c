// The precompiled header of every target that uses wxWidgets: the wx headers
// the window layer and the programs include most, and the standard library.
#pragma once
#include <wx/wx.h>
#include <wx/xrc/xmlres.h>
#include <wx/aui/tabmdi.h>
#include <wx/docview.h>
#include <wx/propdlg.h>
#include <wx/listctrl.h>
#include <wx/clipbrd.h>
#include <wx/dcgraph.h>
#include <wx/ipc.h>
#include <string>
#include <vector>
#include <memory>
#include <map>
#include <functional>
