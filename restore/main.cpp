// Program entry of arcload.
int main(int, char**) { return 0; }
