// The built-in message catalogue: every entry this system reports, with its
// number, severity, category, routing and English text.
//
// Numbers ascend with the index. The administration texts follow the form of
// their neighbours ("<Object> <Change>: Name(...) Id(...)"), one field per
// insert the reporting request passes, in that order; the archive server's
// own catalogue may word them differently, and a language file may replace
// any of them by id.
#include "tav/cs/rt/msg_catalog.h"

#include <algorithm>
#include <array>

#include "tav/cs/rt/qvrmsg.h"

namespace ostrell::rt::msg {
namespace {

// Holds the message table and answers two questions about it: which row belongs to an index, and
// which id a number and a severity make together. The rows are constant data fixed at compile
// time, so nothing has to be set up first and readers need no lock. A compile-time check proves
// the order that the binary search in findRow relies on. TavMSGS_GetEntry looks up the row first,
// then passes its number and severity to messageId and uses the result as the key into a language
// file, while the built-in English text comes straight from the row.
constexpr uint8_t kGen = QVR_MSG_CAT_GENERAL;
constexpr uint8_t kLogon = QVR_MSG_CAT_LOGON;
constexpr uint8_t kLogoff = QVR_MSG_CAT_LOGOFF;
// Marks entry 13, the failed login, apart from the successful one in entry 12, so the two can be
// told apart by category as well as by severity ('3' against '4').
constexpr uint8_t kFailed = QVR_MSG_CAT_FAILED_LOGON;
// Marks work on the contents of an application group, such as queries, document and object access,
// annotations and bulk jobs. Changes to the definition of a group (entries 35 to 46) stay under
// kGen.
constexpr uint8_t kGroup = QVR_MSG_CAT_APPLGROUP;

// Routing values are bit flags joined with OR, so one row can name several destinations. The field
// in CatalogRow is a single byte, and a flag beyond its eight bits would be lost in these
// constants.
constexpr uint8_t kLog = QVR_MSG_ROUTE_SYSLOG;
// Print without the system log: entries 222 and 232 and the PDF tool messages from 848 on use it.
constexpr uint8_t kPrint = QVR_MSG_ROUTE_PRINT;
// Used where a message is logged and printed but carries no suffix flag: entries 0, 148 and 154.
constexpr uint8_t kLogPrint = QVR_MSG_ROUTE_SYSLOG | QVR_MSG_ROUTE_PRINT;
// Used by the three bulk timing messages, entries 72, 73 and 191. Their failure counterparts, such
// as 119 and 155, use kAll instead.
constexpr uint8_t kLogSuffix = QVR_MSG_ROUTE_SYSLOG | QVR_MSG_ROUTE_SUFFIX;
// Every row with this routing has severity '2', but the reverse does not hold: entry 179 has
// severity '2' and goes to the log alone, so routing cannot be derived from severity.
constexpr uint8_t kAll = QVR_MSG_ROUTE_SYSLOG | QVR_MSG_ROUTE_PRINT | QVR_MSG_ROUTE_SUFFIX;

// Indexes have gaps, so a row's position is not its index: entry 10 sits at position 3. The
// distance from index to number is not fixed either (6 gives 21, 12 gives 30, 232 gives 1122), so
// both are written out. A text can use inserts 1 to 9 only, because formatMessage reads one digit:
// "%10$s" would come out as insert 1 followed by "0$s". Entries 48 and 63 already use all nine.
// Entry 0 has no text, and TavMSGS_GetEntry then turns to the language file.
constexpr CatalogRow kCatalog[] = {
    {0, 0, '5', kGen, kLogPrint, nullptr},
    {6, 21, '2', kGen, kAll, "Unable to store data to cache because there is no cache defined"},
    {7, 23, '2', kGen, kAll, "Object >%1$s< in Application Group >%2$s< not found in cache, no other storage defined"},
    {10, 26, '2', kGen, kAll,
     "Unable to perform action because this server is cache only and does not support the Storage Management "
     "Subsystem"},
    {12, 30, '4', kLogon, kLog, "Login: %1$s"},
    {13, 31, '3', kFailed, kLog, "Failed login: %1$s"},
    {14, 32, '4', kLogoff, kLog, "Logoff"},
    {15, 33, '4', kLogoff, kLog, "Logoff Timeout"},
    {16, 34, '4', kGen, kLog, "User Add: Userid(%1$s) Id(%2$s)"},
    {17, 35, '4', kGen, kLog, "User Delete: Userid(%1$s) Id(%2$s)"},
    {18, 36, '4', kGen, kLog, "User Update: Userid(%1$s) Id(%2$s)"},
    {19, 37, '4', kGen, kLog, "User Update with new Password: Userid(%1$s) Id(%2$s)"},
    {20, 38, '3', kGen, kLog, "User Failed Update with new Password: Userid(%1$s) Id(%2$s)"},
    {21, 39, '4', kGen, kLog, "Group Add: Name(%1$s) Gid(%2$s)"},
    {22, 40, '4', kGen, kLog, "Group Delete: Name(%1$s) Gid(%2$s)"},
    {23, 41, '4', kGen, kLog, "Group Update: Name(%1$s) Gid(%2$s)"},
    {24, 42, '4', kGen, kLog, "User to Group Add: Userid(%1$s) Id(%2$s) Name(%3$s) Gid(%4$s)"},
    {25, 43, '4', kGen, kLog, "User to Group Delete: Userid(%1$s) Id(%2$s) Name(%3$s) Gid(%4$s)"},
    {26, 44, '4', kGen, kLog, "Folder Add: Name(%1$s) Fid(%2$s)"},
    {27, 45, '4', kGen, kLog, "Folder Delete: Fid(%1$s)"},
    {28, 46, '4', kGen, kLog, "Folder Update: Name(%1$s) Fid(%2$s)"},
    {29, 47, '4', kGen, kLog, "ApplGroup to Folder Add: Agid(%1$s) Aid(%2$s) Fid(%3$s)"},
    {30, 48, '4', kGen, kLog, "ApplGroup to Folder Delete: Agid(%1$s) Aid(%2$s) Fid(%3$s)"},
    {31, 49, '4', kGen, kLog, "ApplGroup to Folder Update: Agid(%1$s) Fid(%2$s)"},
    {32, 50, '4', kGen, kLog, "Id to Folder Add: Id(%1$s) Fid(%2$s)"},
    {33, 51, '4', kGen, kLog, "Id to Folder Delete: Id(%1$s) Fid(%2$s)"},
    {34, 52, '4', kGen, kLog, "Id to Folder Update: Id(%1$s) Fid(%2$s)"},
    {35, 53, '4', kGen, kLog, "ApplGroup Add: Name(%1$s) Agid(%2$s)"},
    {36, 54, '4', kGen, kLog, "ApplGroup Delete: Name(%1$s) Agid(%2$s)"},
    {37, 55, '4', kGen, kLog, "ApplGroup Update: Name(%1$s) Agid(%2$s)"},
    {38, 56, '4', kGen, kLog, "Id to ApplGroup Add: Id(%1$s) Agid(%2$s)"},
    {39, 57, '4', kGen, kLog, "Id to ApplGroup Delete: Id(%1$s) Agid(%2$s)"},
    {40, 58, '4', kGen, kLog, "Id to ApplGroup Update: Id(%1$s) Agid(%2$s)"},
    {41, 59, '4', kGen, kLog, "Appl to ApplGroup Add: Name(%1$s) Aid(%2$s) Agid(%3$s)"},
    {42, 60, '4', kGen, kLog, "Appl to ApplGroup Delete: Aid(%1$s) Agid(%2$s)"},
    {43, 61, '4', kGen, kLog, "Appl to ApplGroup Update: Name(%1$s) Aid(%2$s) Agid(%3$s)"},
    {44, 62, '4', kGen, kLog, "Id to Appl Add: Id(%1$s) Aid(%2$s) Agid(%3$s)"},
    {45, 63, '4', kGen, kLog, "Id to Appl Delete: Id(%1$s) Aid(%2$s) Agid(%3$s)"},
    {46, 64, '4', kGen, kLog, "Id to Appl Update: Id(%1$s) Aid(%2$s) Agid(%3$s)"},
    {47, 65, '4', kGroup, kLog,
     "ApplGroup Query: Name(%1$s) Agid(%2$s) Sql(%3$s) SqlR(%4$s) TextSearch( %5$s) AnnColor(%6$s) AnnText(%7$s)"},
    {48, 66, '4', kGroup, kLog,
     "ApplGroup DocGet: Name(%1$s) Agid(%2$s) ApplName(%3$s) Aid(%4$s) NodeName(%5$s) Nid(%6$s) Server(%7$s) "
     "Time(%8$s) Flds(%9$s)"},
    {49, 67, '4', kGroup, kLog,
     "ApplGroup ResGet: Name(%1$s) Agid(%2$s) NodeName(%3$s) Nid(%4$s) Server(%5$s) Time(%6$s)"},
    {50, 68, '4', kGroup, kLog, "Annotation Add: Name(%1$s) Agid(%2$s)"},
    {51, 69, '4', kGroup, kLog, "Annotation Id Add: Id(%1$s) Name(%2$s) Agid(%3$s)"},
    {52, 70, '4', kGroup, kLog, "Annotation Delete: Name(%1$s) Agid(%2$s)"},
    {53, 71, '4', kGroup, kLog, "Annotation Id Delete: Id(%1$s) Name(%2$s) Agid(%3$s)"},
    {54, 72, '4', kGen, kLog, "Named Query Add: Name(%1$s) Fid(%2$s)"},
    {55, 73, '4', kGen, kLog, "Id Named Query Add: Id(%1$s) Name(%2$s) Fid(%3$s)"},
    {56, 74, '4', kGen, kLog, "Named Query Delete: Name(%1$s) Fid(%2$s)"},
    {57, 75, '4', kGen, kLog, "Id Named Query Delete: Id(%1$s) Name(%2$s) Fid(%3$s)"},
    {58, 76, '4', kGen, kLog, "Named Query Update: Name(%1$s) Fid(%2$s)"},
    {59, 77, '4', kGen, kLog, "Id Named Query Update: Id(%1$s) Name(%2$s) Fid(%3$s)"},
    {60, 78, '4', kGen, kLog, "System Update"},
    {61, 79, '4', kGroup, kLog, "ApplGroup DocDelete: Name(%1$s) Agid(%2$s) Flds(%3$s)"},
    {62, 80, '4', kGroup, kLog, "ApplGroup DocUpdate: Name(%1$s) Agid(%2$s) OrigFlds(%3$s) UpdFlds(%4$s)"},
    {63, 81, '4', kGroup, kLog,
     "ApplGroup ObjRetrieve: Name(%1$s) Agid(%2$s) ObjName(%3$s) NodeName(%4$s) Nid(%5$s) Server(%6$s) Off(%7$s) "
     "Len(%8$s) Time(%9$s)"},
    {64, 82, '4', kGroup, kLog,
     "ApplGroup ObjStore: Name(%1$s) Agid(%2$s) NodeName(%3$s) Nid(%4$s) Server(%5$s) ObjName(%6$s) Time(%7$s)"},
    {65, 83, '4', kGroup, kLog,
     "ApplGroup ObjStore Append: Name(%1$s) Agid(%2$s) NodeName(%3$s) Nid(%4$s) Server(%5$s) ObjName(%6$s) "
     "CompOff(%7$s) CompLen(%8$s)"},
    {67, 85, '4', kGroup, kLog,
     "ApplGroup Unload SM: Name(%1$s) Agid(%2$s) NodeName(%3$s) Nid(%4$s) Server(%5$s) LoadName(%6$s) "
     "Objects(%7$s)"},
    {68, 86, '4', kGroup, kLog, "ApplGroup Load DB: Name(%1$s) Agid(%2$s) Rows(%3$s)"},
    {71, 89, '4', kGen, kLog, "CD-ROM Creation Manifest: Volume(%1$s)"},
    {72, 90, '4', kGroup, kLogSuffix, "BulkProcess: Time(%1$s)"},
    {73, 91, '4', kGroup, kLogSuffix, "BulkPrint: Time(%1$s)"},
    {74, 92, '4', kGen, kLog, "StorageNode Add: Name(%1$s) Server(%2$s) Nid(%3$s) Sid(%4$s)"},
    {75, 93, '4', kGen, kLog, "StorageNode Delete: Name(%1$s) Server(%2$s) Nid(%3$s) Sid(%4$s)"},
    {76, 94, '4', kGen, kLog, "StorageNode Update: Name(%1$s) Server(%2$s) Nid(%3$s) Sid(%4$s)"},
    {77, 95, '4', kGen, kLog, "StorageSet Add: Name(%1$s) Sid(%2$s)"},
    {78, 96, '4', kGen, kLog, "StorageSet Delete: Name(%1$s) Sid(%2$s)"},
    {79, 97, '4', kGen, kLog, "StorageSet Update: Name(%1$s) Sid(%2$s)"},
    {82, 100, '4', kGen, kLog, "Printer Add: Name(%1$s) Pid(%2$s)"},
    {83, 101, '4', kGen, kLog, "Printer Delete: Name(%1$s) Pid(%2$s)"},
    {84, 102, '4', kGen, kLog, "Printer Update: Name(%1$s) Pid(%2$s)"},
    {85, 103, '4', kGroup, kLog, "ApplGroup DocAdd: Name(%1$s) Agid(%2$s) Flds(%3$s)"},
    {86, 104, '2', kGen, kAll, "popen failed for command >%1$s<.  errno=%2$s"},
    {87, 105, '2', kGen, kAll, "pclose failed for command >%1$s<.  errno=%2$s"},
    {88, 106, '2', kGen, kAll, "Unlink failed for file >%1$s<.  errno=%2$s"},
    {96, 114, '2', kGen, kAll, "Unable to open file >%1$s<.  errno=%2$s"},
    {97, 115, '2', kGen, kAll, "Unable to seek within file >%1$s< from %2$s to %3$s.  errno=%4$s"},
    {98, 116, '2', kGen, kAll, "Unable to stat file >%1$s<.  errno=%2$s"},
    {99, 117, '2', kGen, kAll, "Offset %1$s and length %2$s is larger than the size of the file >%3$s< of %4$s bytes"},
    {100, 118, '2', kGen, kAll, "Unable to read from file >%1$s<.  errno=%2$s"},
    {101, 119, '2', kGen, kAll, "Unable to write to file >%1$s<.  errno=%2$s"},
    {103, 122, '2', kGen, kAll, "Unable to close the file >%1$s<.  errno=%2$s"},
    {111, 130, '2', kGen, kAll, "No logical place to store object >%1$s<"},
    {112, 131, '2', kGen, kAll, "No logical place to retrieve object >%1$s<"},
    {113, 132, '4', kGen, kLog, "Prt Options Add: Name(%1$s)"},
    {114, 133, '4', kGen, kLog, "Id Prt Options Add: Id(%1$s) Name(%2$s)"},
    {115, 134, '4', kGen, kLog, "Prt Options Delete: Name(%1$s)"},
    {116, 135, '4', kGen, kLog, "Id Prt Options Delete: Id(%1$s) Name(%2$s)"},
    {117, 136, '4', kGen, kLog, "Prt Options Update: Name(%1$s)"},
    {118, 137, '4', kGen, kLog, "Id Prt Options Update: Id(%1$s) Name(%2$s)"},
    {119, 138, '2', kGen, kAll, "BulkPrint Failed"},
    {121, 140, '2', kGen, kAll, "Unable to fork.  errno=%1$s, File=%2$s, Line=%3$s"},
    {128, 147, '2', kGen, kAll, "Unable to initialize server environment.  rc=%1$s"},
    {130, 150, '2', kGen, kAll, "Unable to allocate enough memory.  File=%1$s, Line=%2$s"},
    {140, 160, '2', kGen, kAll, "Unable to load module >%1$s<.  rc=%2$s"},
    {141, 161, '2', kGen, kAll, "The userexit >%1$s< failed.  rc=%2$s"},
    {148, 168, '2', kGen, kLogPrint, "ApplGroup Segment Not Available: Name(%1$s) Agid(%2$s) SegName(%3$s)"},
    {152, 173, '4', kGroup, kLog, "Annotation Update: Name(%1$s) Agid(%2$s)"},
    {153, 174, '4', kGroup, kLog, "Annotation Id Update: Id(%1$s) Name(%2$s) Agid(%3$s)"},
    {154, 175, '4', kGen, kLogPrint,
     "User >%1$s< does not have permission to perform the specified action.  File=%2$s, Line=%3$s"},
    {155, 176, '2', kGen, kAll, "BulkTextSearch Failed"},
    {157, 178, '2', kGen, kAll, "System call failed for command >%1$s<.  errno=%2$s"},
    {179, 200, '2', kGen, kLog, "CD-ROM Creation Manifest Failed: Volume(%1$s)"},
    {185, 206, '4', kGen, kLog, "User Id Add: Userid(%1$s) Id(%2$s) Holder(%3$s) HolderId(%4$s) Perms(%5$s)"},
    {186, 207, '4', kGen, kLog, "User Id Delete: Userid(%1$s) Id(%2$s) Holder(%3$s) HolderId(%4$s)"},
    {187, 208, '4', kGen, kLog, "User Id Update: Userid(%1$s) Id(%2$s) Holder(%3$s) HolderId(%4$s) Perms(%5$s)"},
    {188, 209, '4', kGen, kLog, "Group Id Add: Userid(%1$s) Id(%2$s) Name(%3$s) Gid(%4$s) Perms(%5$s)"},
    {189, 210, '4', kGen, kLog, "Group Id Delete: Userid(%1$s) Id(%2$s) Name(%3$s) Gid(%4$s)"},
    {190, 211, '4', kGen, kLog, "Group Id Update: Userid(%1$s) Id(%2$s) Name(%3$s) Gid(%4$s) Perms(%5$s)"},
    {191, 212, '4', kGroup, kLogSuffix, "BulkTextSearch: Time(%1$s)"},
    {222, 243, '2', kGen, kPrint, "Unable to open the file: %1$s"},
    {232, 1122, '4', kGen, kPrint, "Unable to open the %1$s to %2$s iconv converter."},
    // The PDF tools print these on their own streams.
    {848, 1738, '4', kGen, kPrint,
     "Usage: qvrpdoci [parmdd filename]\n\tVersion: %1$s\n\tCoordinates: Metrics (units X and Y are specified in)\n"
     "\t             Inches | Centimeters | Millimeters\n\tFontlib: Font directory\n\tInputdd: Input filename\n"
     "\tMsgdd: Message filename - default is stdout\n\tOutputdd: Output filename pattern\n"
     "\tTraceDD: Trace file - default is stderr\n\tTrace: What to trace - default is off\n"
     "\t       API | WORDS | FCNS | INDEX | ALL"},
    {849, 1739, '4', kGen, kPrint, "%1$s"},
    {850, 1740, '4', kGen, kPrint, "Number of input pages = %1$s."},
    {851, 1741, '2', kGen, kPrint, "%1$s keyword contains non-numeric identifier."},
    {852, 1742, '2', kGen, kPrint, "Error allocating %1$s bytes memory"},
    {853, 1743, '2', kGen, kPrint, "%1$s parameter syntax incorrect."},
    {854, 1744, '2', kGen, kPrint, "Unknown parameter: %1$s"},
    {855, 1745, '2', kGen, kPrint, "Incorrect index file definition."},
    {856, 1746, '2', kGen, kPrint, "Incorrect input file definition."},
    {857, 1747, '2', kGen, kPrint, "Incorrect output file definition."},
    {858, 1748, '2', kGen, kPrint, "Incomplete indexing parameters supplied."},
    {859, 1749, '2', kGen, kPrint, "Error opening INDEX file %1$s."},
    {860, 1750, '2', kGen, kPrint, "Error opening Input file %1$s."},
    {861, 1751, '2', kGen, kPrint, "Error opening Parameter file %1$s."},
    {862, 1752, '2', kGen, kPrint, "Trigger(s) not found by page %1$s."},
    {863, 1753, '2', kGen, kPrint, "Field(s) not found by page %1$s."},
    {864, 1754, '2', kGen, kPrint, "Failed Adobe Toolkit Initialization rc=%1$s\nError string : %2$s"},
    {865, 1755, '2', kGen, kPrint, "Create of new Document Segment failed."},
    {866, 1756, '2', kGen, kPrint, "Page extraction failed!"},
    {867, 1757, '2', kGen, kPrint, "Word search or extraction error"},
    {868, 1758, '2', kGen, kPrint,
     "Error during Distil rc =%1$s\n Error string :%2$s \nCheck the Distiller messages"},
    {869, 1759, '2', kGen, kPrint, "The Input file contains an unsupported data type"},
    {870, 1760, '4', kGen, kPrint, "QVRPDOCI completed code %1$s"},
    {871, 1761, '2', kGen, kPrint, "%1$s version %2$s %3$s"},
    {872, 1762, '2', kGen, kPrint, "Error executing %1$s API rc =%2$s\nError string: %3$s"},
    {873, 1763, '4', kGen, kPrint,
     "Usage: qvrpdump -f filename [-F font_dir] [-h] [-o output file] [-p page number] [-t temp dir]\n"
     "\tVersion: %1$s\n\t-f: PDF file name\n\t-F: Font directory\n\t-h: This message\n"
     "\t-o: Output file (default is stdout)\n\t-p: Specifies the page number (default is all pages)\n"
     "\t-t: Temp directory"},
    {874, 1764, '4', kGen, kPrint, "\n------------- Page %1$s -------------\n"},
    {875, 1765, '4', kGen, kPrint, "------------- Rotated 90 degrees ---------\n"},
    {876, 1766, '4', kGen, kPrint, "------------- Rotated 180 degrees ---------\n"},
    {877, 1767, '4', kGen, kPrint, "------------- Rotated 270 degrees ---------\n"},
    {878, 1768, '4', kGen, kPrint, "WordFinder version: %1$s\n"},
    {879, 1769, '4', kGen, kPrint, "Number of Pages = %1$s\n"},
    {880, 1770, '4', kGen, kPrint,
     "Usage: qvrpprnt -f filename [-o output_file] [-p page-number]\n\tVersion: %1$s\n\t-f: PDF file name\n"
     "\t-o: Output file (default is stdout)\n\t-p: Specifies the page number. If the page number is\n"
     "\t    less than zero the whole document is printed"},
    {881, 1771, '2', kGen, kPrint, "User does not have Permissions to print file."},
    {882, 1772, '2', kGen, kPrint, "Adobe exception code %1$s"},
    {883, 1773, '2', kGen, kPrint, "No file specified"},
};

// Runs in the compiler, through the static_assert below, and costs nothing at run time. It
// compares each row with the one before it, which is enough to prove the order of the whole table.
constexpr bool sortedByIndexAndNumber() {
  // Starts at 1 because each step looks back at row i - 1.
  for (std::size_t i = 1; i < std::size(kCatalog); ++i) {
    // Using <= rather than < rejects equal neighbours too, so no two rows can share an index or a
    // number. For example, a second row with index 12 placed after the first would stop the build.
    if (kCatalog[i].index <= kCatalog[i - 1].index || kCatalog[i].number <= kCatalog[i - 1].number) return false;
  }
  // Once the order is proven the last row has the highest index, now 883, so this one test bounds
  // them all. A row at or above QVR_MSG_CATALOG_SIZE could not be reached, since findRow turns
  // such an index away before it searches.
  return kCatalog[std::size(kCatalog) - 1].index < QVR_MSG_CATALOG_SIZE;
}
// A row added in the wrong place fails here, at build time. Without the check std::lower_bound
// would run on unsorted rows and could miss entries that are in the table.
static_assert(sortedByIndexAndNumber(), "catalogue rows must ascend in index and number");

}  // namespace

// The span covers the static array itself, so it stays valid for the life of the process and
// nobody frees it. Callers that walk it must allow for the null text of entry 0, and must read the
// index field rather than count positions.
std::span<const CatalogRow> catalogRows() { return kCatalog; }

// The pointer leads into the static table, so it can be kept and must not be freed.
// TavMSGS_GetEntry calls this before it takes its lock, which works because the rows do not
// change.
const CatalogRow* findRow(int index) {
  // The index comes in as a signed int, so negative values are possible and are turned away here
  // along with those past the catalogue's limit.
  if (index < 0 || index >= QVR_MSG_CATALOG_SIZE) return nullptr;
  // Finds the first row whose index is not below the wanted one. The row's 16-bit index is widened
  // to int for the comparison, so the two sides compare as plain signed numbers.
  auto it = std::lower_bound(std::begin(kCatalog), std::end(kCatalog), index,
                             [](const CatalogRow& row, int wanted) { return row.index < wanted; });
  // The search lands on the next higher row when an index falls in a gap, so the match has to be
  // confirmed: asking for 8 stops at the row of 10, and the result is nullptr. The test against
  // the end must come first, because an index above 883 that is still below the limit leaves no
  // row to read.
  return it != std::end(kCatalog) && it->index == index ? &*it : nullptr;
}

// The id is what a language file lists in front of each text, and what TavMSGS_LoadText searches
// for, so it has to be built the same way everywhere. Entry 6 gives 21 | QVR_MSG_ID_ERROR and
// entry 12 gives 30 | QVR_MSG_ID_INFO. Moving a row to a severity with other bits changes its id,
// and lines in existing language files that carry the old id would no longer match.
uint32_t messageId(uint16_t number, char severity) {
  // The severity is a character, not a number, so the cases need their quotes: the integer 2 would
  // match none of them and fall to the default.
  switch (severity) {
    // Both of the gravest levels share the error bits, so the id alone cannot tell '1' from '2'.
    // The table has rows with '2' but none with '1'.
    case '1':
    case '2':
      return number | QVR_MSG_ID_ERROR;
    // Two rows take this path: entry 13, the failed login, which becomes 31 | QVR_MSG_ID_WARNING,
    // and entry 20, the failed password update, which becomes 38 | QVR_MSG_ID_WARNING.
    case '3':
      return number | QVR_MSG_ID_WARNING;
    // Covers '4' and '5', and also any character outside the range, so the function has no failure
    // result and an unknown severity is reported as information.
    default:
      return number | QVR_MSG_ID_INFO;
  }
}

}  // namespace ostrell::rt::msg
