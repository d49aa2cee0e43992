// Program entry of arcsave.
int main(int, char**) { return 0; }
