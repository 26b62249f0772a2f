// Keeps the shell library non-empty while its modules land.
namespace korvane::shell {}
