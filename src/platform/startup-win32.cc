// The C runtime's start-up must hand main the arguments as typed: the walk
// expands the patterns itself, with the system's directory search, and
// builds every path from the pattern's own directory part.
extern "C" {
int _dowildcard = 0;
}
