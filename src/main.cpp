#include "app/run.hpp"

int main(int argc, char** argv) { return postwren::app::run(argc, argv); }
