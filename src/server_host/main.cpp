#include <iostream>

int main() {
  std::cout << "ServidorZYN64 " << ZYN_VERSION << "\n";
  return 0;
}
