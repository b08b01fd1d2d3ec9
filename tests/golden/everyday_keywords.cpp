// Separate fragments, not a program: declarations and statements spell their C++ keywords in full,
// while single letters after a dot, an arrow or a scope operator stay ordinary names.
class Point { public: const int value; };
for (auto i = 0; i < count; ++i) {}
enum class Color { Red, Green };
using enum Color;
ptr = nullptr;
return 0;
int protected = 0;
int operator = 1;
obj.c; ptr->k; std::f; c::size;
struct Base { virtual ~Base(); virtual void run() const; };
struct Derived : public Base { void run() const override; private: int kept; protected: int shared; };
namespace app { constexpr int limit = 3; }
while (ready) { if (done) break; continue; }
if (done) delete ptr; else return nullptr;
Point operator+(const Point& other);
auto greeting = "hi"s;
auto wide = u"text";
auto bytes = u8"text";
return"done";
