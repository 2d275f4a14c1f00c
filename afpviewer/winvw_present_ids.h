// The numbers and names of the viewer's presentation dialogs (attributes,
// preferences, paper size and presentation) and of the note commands, as the
// viewer asks its resource library for them. The build checks the library
// against this header.
#pragma once

#include "platform/ui/resource_ids.h"

namespace winvw {

using ostrell::ui::CommandId;
using ostrell::ui::ControlId;
using ostrell::ui::DialogName;
using ostrell::ui::TextId;
using ostrell::ui::TextRange;

// Commands, texts and controls are separate types, so the same number can serve in more than one
// of them without being mixed up.
inline constexpr CommandId kCmdPresentation{543};
inline constexpr CommandId kCmdFirstAnn{581};
inline constexpr CommandId kCmdLastAnn{582};
inline constexpr CommandId kCmdPreferences{604};

inline constexpr TextId kTextCancel{2};
// The help button and its label share number 20000, which lets a dialog set the label with one
// number for both.
inline constexpr TextId kTextHelp{20000};
inline constexpr ControlId kHelpButton{20000};

// Presentation attributes (PRESATTR).
inline constexpr DialogName kPresAttr{"PRESATTR"};
inline constexpr TextId kTextPresAttrCaption{200};
// Both ends belong to a range, so a single text is written with its number twice.
inline constexpr TextRange kTextPresAttrLabels{201, 201};
inline constexpr TextId kTextAreaOnly{206};
// These labels carry the numbers of the border radios they name. The range stops at 293 and
// resumes at 295, because the dialog sets no text 294.
inline constexpr TextRange kTextBorderLabels{292, 293};
inline constexpr TextRange kTextBorderLabels2{295, 297};
inline constexpr TextId kTextMarkGroup{311};
// Colour code n has text 314 + n, so code 0 is 314 and code 6 is 320. The media and area rows
// reuse these names.
inline constexpr TextRange kTextColourNames{314, 320};
inline constexpr TextId kTextMediaGroup{321};
inline constexpr TextId kTextAreaGroup{331};
inline constexpr ControlId kPresAttrDefaults{201};
inline constexpr ControlId kPresAttrAreaOnly{206};
// Dashed and solid form one pair, normal and thick the other. The dialog stores the solid and
// thick choices as flags and derives their partners from them.
inline constexpr ControlId kPresAttrDashed{292};
inline constexpr ControlId kPresAttrSolid{295};
inline constexpr ControlId kPresAttrNormal{296};
inline constexpr ControlId kPresAttrThick{297};
// First of seven radios in code order; the dialog turns a checked radio into a colour by
// subtracting this number. The rows at 324 and 334 work alike, so their radios must stay
// consecutive.
inline constexpr ControlId kPresAttrMarkFirst{314};
inline constexpr ControlId kPresAttrMediaFirst{324};
// Sits just before the area row, outside 334 to 340, so reading that row's radio never reports it;
// the dialog asks for it separately.
inline constexpr ControlId kPresAttrTransparent{333};
inline constexpr ControlId kPresAttrAreaFirst{334};

// Preferences (PREFER).
inline constexpr DialogName kPrefer{"PREFER"};
inline constexpr TextId kTextPreferCaption{5200};
inline constexpr TextId kTextPrefer5207{5207};
inline constexpr TextId kTextPrefer5208{5208};
// Labels for the controls of the same numbers, 5212 to 5217.
inline constexpr TextRange kTextPreferLabels{5212, 5217};
// The double-click actions: 2 add a note, 1 zoom to the selection, 0 none.
inline constexpr TextId kTextActionNote{2125};
// The text numbers do not follow the action values: 2, 1 and 0 map to 2125, 2126 and 2201, so a
// text cannot be computed from an action.
inline constexpr TextId kTextActionZoom{2126};
inline constexpr TextId kTextActionNone{2201};
inline constexpr ControlId kPreferCacheSize{5201};
inline constexpr ControlId kPreferBlank{5202};
inline constexpr ControlId kPreferPeriod{5203};
inline constexpr ControlId kPreferAsterisk{5204};
inline constexpr ControlId kPreferQuestion{5205};
inline constexpr ControlId kPreferNumberSign{5206};
inline constexpr ControlId kPreferPort{5207};
inline constexpr ControlId kPreferRemember{5208};
inline constexpr ControlId kPreferButton1{5209};
inline constexpr ControlId kPreferButton2{5210};
inline constexpr ControlId kPreferDefaultView{5211};
inline constexpr ControlId kPrefer5212{5212};
inline constexpr ControlId kPrefer5213{5213};
inline constexpr ControlId kPrefer5214{5214};
inline constexpr ControlId kPrefer5215{5215};
inline constexpr ControlId kPrefer5216{5216};
inline constexpr ControlId kPrefer5217{5217};

// Paper size (PAPERSIZE): the names of the 33 papers are texts 3000 to 3032.
inline constexpr DialogName kPaperSize{"PAPERSIZE"};
// Inclusive at both ends: 3032 - 3000 + 1 = 33 names.
inline constexpr TextRange kTextPaperNames{3000, 3032};
inline constexpr TextId kTextPaperCaption{5090};
inline constexpr TextId kTextPaperLabel{5091};
inline constexpr TextId kTextPaperAutosize{5093};
// The label and the autosize box share their numbers with their texts; the list at 5092 between
// them has no text here.
inline constexpr ControlId kPaperLabel{5091};
inline constexpr ControlId kPaperList{5092};
inline constexpr ControlId kPaperAutosize{5093};

// Presentation (Presentation): radios 5231 to 5236.
inline constexpr DialogName kPresentation{"Presentation"};
inline constexpr TextId kTextPresentationCaption{5230};
inline constexpr TextRange kTextPresentations{5231, 5236};
inline constexpr ControlId kPresentationPortrait{5231};
// The radios are not in order of angle: 270 comes before 90, and 180 follows both. Deriving a
// rotation from the distance to 5231 would therefore give wrong angles.
inline constexpr ControlId kPresentation270{5232};
inline constexpr ControlId kPresentation90{5233};
inline constexpr ControlId kPresentation180{5234};
inline constexpr ControlId kPresentation2Up{5235};
inline constexpr ControlId kPresentation4Up{5236};

// Copies (COPIES): the copies of the page as the list's rows.
inline constexpr DialogName kCopies{"COPIES"};
inline constexpr TextId kTextCopiesCaption{5040};
inline constexpr TextId kTextCopiesLabel{5041};
inline constexpr ControlId kCopiesLabel{5041};
// The label's number is also its text's number, while the list has a number of its own.
inline constexpr ControlId kCopiesList{5042};

// Zoom (Zoom): radios 150, 125, 100, 90 and 50 percent and another, whose
// percent the edit holds and the spin button beside it steps.
inline constexpr DialogName kZoom{"Zoom"};
inline constexpr TextId kTextZoomCaption{5350};
// Covers the five fixed percentages, in the order of radios 5351 to 5355; the radio for another
// percentage, 5356, lies outside it.
inline constexpr TextRange kTextZoomPercents{5351, 5355};
inline constexpr ControlId kZoom150{5351};
inline constexpr ControlId kZoom125{5352};
inline constexpr ControlId kZoom100{5353};
inline constexpr ControlId kZoom90{5354};
inline constexpr ControlId kZoom50{5355};
inline constexpr ControlId kZoomOther{5356};
inline constexpr ControlId kZoomPercent{5357};
inline constexpr ControlId kZoomSpin{5358};

// The saved view dialogs (GetView and SaveView).
inline constexpr CommandId kCmdSaveView{547};
inline constexpr CommandId kCmdGetView{548};
inline constexpr DialogName kGetView{"GetView"};
inline constexpr TextId kTextGetViewCaption{5070};
inline constexpr TextId kTextGetViewList{5071};
inline constexpr TextId kTextGetViewDescription{5073};
inline constexpr TextId kTextGetViewDelete{5075};
// This dialog has its own text for OK, as SaveView has with 2511, in place of a shared one.
inline constexpr TextId kTextGetViewOk{2510};
inline constexpr ControlId kGetViewListLabel{5071};
inline constexpr ControlId kGetViewDescription{5072};
inline constexpr ControlId kGetViewDescriptionLabel{5073};
inline constexpr ControlId kGetViewList{5074};
inline constexpr ControlId kGetViewDelete{5075};
inline constexpr DialogName kSaveView{"SaveView"};
inline constexpr TextId kTextSaveViewCaption{5300};
inline constexpr TextId kTextSaveViewName{5305};
inline constexpr TextId kTextSaveViewDescription{5304};
inline constexpr TextId kTextSaveViewDelete{5302};
inline constexpr TextId kTextSaveViewOk{2511};
inline constexpr ControlId kSaveViewDescription{5301};
inline constexpr ControlId kSaveViewDescriptionLabel{5304};
// The numbers do not follow the pairing of label and field: label 5305 belongs to field 5303, and
// label 5304 to field 5301.
inline constexpr ControlId kSaveViewNameLabel{5305};
inline constexpr ControlId kSaveViewDelete{5302};
inline constexpr ControlId kSaveViewName{5303};

}  // namespace winvw
