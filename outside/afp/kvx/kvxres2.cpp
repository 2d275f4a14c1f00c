// The viewing resources (dialogs and texts) that the mapper is handed. The
// engine only loads and frees this library; nothing in it is called here.
