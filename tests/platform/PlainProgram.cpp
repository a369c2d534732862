// An executable built without a version record.
int main() { return 0; }
