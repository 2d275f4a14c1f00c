// The AFP presentation library of the viewing set. The engine loads and frees
// it with the others and calls nothing in it; the AFP reading it stands for
// lives in the core the other libraries share.
