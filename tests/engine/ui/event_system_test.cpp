// Pointer events: hit testing, bubbling, press targets, drags and several pointers.
#include "engine/ui/event_system.h"

#include <string>
#include <vector>

#include "tests/engine/ui/ui_fixture.h"

namespace skald::engine {
namespace {

// Records every event it gets as "<object>:<event>:<pointer id>".
class Recorder : public Behaviour,
                 public IPointerDownHandler,
                 public IPointerUpHandler,
                 public IPointerClickHandler,
                 public IBeginDragHandler,
                 public IDragHandler,
                 public IEndDragHandler {
 public:
  // Not owned, and used without a check in Add, so it must be set before the first event. Handle
  // does this.
  std::vector<std::string>* log = nullptr;
  void OnPointerDown(PointerEventData& e) override { Add("down", e); }
  void OnPointerUp(PointerEventData& e) override { Add("up", e); }
  void OnPointerClick(PointerEventData& e) override { Add("click", e); }
  void OnBeginDrag(PointerEventData& e) override { Add("begin", e); }
  void OnDrag(PointerEventData& e) override { Add("drag", e); }
  void OnEndDrag(PointerEventData& e) override { Add("end", e); }

 private:
  void Add(const char* what, const PointerEventData& e) {
    log->push_back(gameObject()->name() + ":" + what + ":" + std::to_string(e.pointerId));
  }
};

// Takes presses and clicks only.
class Clicker : public Behaviour, public IPointerDownHandler, public IPointerClickHandler {
 public:
  std::vector<std::string>* log = nullptr;
  // Logs no pointer id, unlike Recorder. Having no drag handlers matters too: drags that start on
  // a Clicker go on to its parent.
  void OnPointerDown(PointerEventData&) override { log->push_back(gameObject()->name() + ":down"); }
  void OnPointerClick(PointerEventData&) override {
    log->push_back(gameObject()->name() + ":click");
  }
};

class EventSystemTest : public UiTest {
 protected:
  template <class T>
  T* Handle(RectTransform* r) {
    T* h = r->gameObject()->AddComponent<T>();
    // The log belongs to the fixture, so the handlers of one test all write to one list and the
    // order between objects can be checked.
    h->log = &log;
    return h;
  }
  std::vector<std::string> log;
  // Fetched while the fixture is being constructed, after its base UiTest but before SetUp runs.
  EventSystem& es = EventSystem::current();
};

TEST_F(EventSystemTest, TheTopmostActiveHitTakerInsideItsClipsIsHit) {
  // Positions are offsets from the centre of the 400 x 300 screen, (200, 150). So "back" covers x
  // 100 .. 300 and "front" 150 .. 250, which leaves x = 280 to "back" alone.
  RectTransform* back = Node("back", nullptr, {0, 0}, {200, 200});
  RectTransform* front = Node("front", nullptr, {0, 0}, {100, 100});  // drawn later: on top
  RectTransform* panel = Node("panel", nullptr, {150, 0}, {50, 50});
  panel->gameObject()->AddComponent<RectMask2D>();
  // Spans x 250 .. 450, but its parent's mask covers only 325 .. 375. The point at 395 is
  // therefore inside the rectangle and still no hit.
  RectTransform* spill = Node("spill", panel, {0, 0}, {200, 20});  // reaches outside the mask
  struct Case {
    const char* name;
    Vec2 at;
    const char* hit;  // "" for none
  } cases[] = {
      {"front over back", {200, 150}, "front"},
      {"only back", {200 + 80, 150}, "back"},
      {"nothing", {10, 10}, ""},
      {"spill inside its mask", {350, 150}, "spill"},
      {"spill clipped away", {395, 150}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RaycastResult r = es.Raycast(c.at);
    EXPECT_EQ(r.valid() ? r.gameObject->name() : std::string(), c.hit);
  }
  // Images that do not take hits, or inactive ones, let the pointer through.
  front->GetComponent<Image>()->SetRaycastTarget(false);
  EXPECT_EQ(es.Raycast({200, 150}).gameObject, back->gameObject());
  back->gameObject()->SetActive(false);
  // "front" is still active here but takes no hits, so nothing is left under the pointer.
  EXPECT_FALSE(es.Raycast({200, 150}).valid());
  (void)spill;
}

TEST_F(EventSystemTest, EventsBubbleToTheNearestHandlerAndReleaseGoesToThePressTarget) {
  RectTransform* button = Node("button", nullptr, {0, 0}, {100, 100});
  Node("label", button, {0, 0}, {50, 20});  // no handler of its own
  Handle<Recorder>(button);
  // The label covers x 175 .. 225 and y 140 .. 160, so it is what the pointer hits. The events
  // climb to the button, the nearest parent with a handler.
  es.Press(0, {200, 150});  // on the label
  es.Release(0, {200, 150});
  EXPECT_EQ(log, (std::vector<std::string>{"button:down:0", "button:up:0", "button:click:0"}));

  // Released elsewhere: the press target hears the drag and the release, nobody clicks.
  log.clear();
  es.Press(-1, {200, 150});
  // No Move comes first, so the release itself has to notice the distance from the press, which is
  // well past the drag threshold. That is why begin and drag are logged before up. At (10, 10)
  // nothing is hit, so there is no click.
  es.Release(-1, {10, 10});
  EXPECT_EQ(log, (std::vector<std::string>{"button:down:-1", "button:begin:-1", "button:drag:-1",
                                           "button:up:-1", "button:end:-1"}));
}

TEST_F(EventSystemTest, DragsBeginPastTheThresholdAndTakeThePointerFromAPressTarget) {
  RectTransform* list = Node("list", nullptr, {0, 0}, {300, 200});
  Handle<Recorder>(list);
  RectTransform* row = Node("row", list, {0, 0}, {300, 40});
  // The row handles presses but not drags, and the list handles both. The press stops at the row,
  // while a drag climbs past it to the list.
  Handle<Clicker>(row);
  es.Press(3, {200, 150});
  es.Move(3, {200, 155});  // under the threshold of 10: no drag yet
  EXPECT_EQ(log, (std::vector<std::string>{"row:down"}));
  // Now 15 away from the press, so the drag begins, and the same move also delivers the first drag
  // event.
  es.Move(3, {200, 165});
  // The release point differs from the last move, which gives the second drag event before the
  // end. The list gets no "up", since it was never the press target.
  es.Release(3, {200, 170});
  // The row pressed, the list drags: the row is let go without a click.
  EXPECT_EQ(log, (std::vector<std::string>{"row:down", "list:begin:3", "list:drag:3", "list:drag:3",
                                           "list:end:3"}));
  EXPECT_FALSE(es.IsPointerDown(3));
}

TEST_F(EventSystemTest, SeveralPointersAreTrackedApart) {
  RectTransform* left = Node("left", nullptr, {-100, 0}, {100, 100});
  RectTransform* right = Node("right", nullptr, {100, 0}, {100, 100});
  Handle<Recorder>(left);
  Handle<Recorder>(right);
  es.Press(0, {100, 150});
  es.Press(1, {300, 150});
  // A move of 30 starts a drag for pointer 0 only. Pointer 1 has not moved and still clicks on its
  // release.
  es.Move(0, {100, 180});
  es.Release(1, {300, 150});
  es.Release(0, {100, 180});
  // The left object clicks in spite of its drag: it is both press target and drag handler, and the
  // pointer is still over it at (100, 180). In the list test the drag went to another object and
  // the click was lost.
  EXPECT_EQ(log, (std::vector<std::string>{"left:down:0", "right:down:1", "left:begin:0",
                                           "left:drag:0", "right:up:1", "right:click:1",
                                           "left:up:0", "left:click:0", "left:end:0"}));
}

TEST_F(EventSystemTest, AHandlerDestroyingItsObjectMidEventIsSafe) {
  RectTransform* button = Node("button", nullptr, {0, 0}, {100, 100});
  class Destroyer : public Behaviour, public IPointerDownHandler, public IPointerUpHandler {
   public:
    // The object dies inside the very call that delivers the press, so no pointer to it may be
    // used afterwards, not even to record the press target.
    void OnPointerDown(PointerEventData&) override { GameObject::DestroyImmediate(gameObject()); }
    void OnPointerUp(PointerEventData&) override { ADD_FAILURE() << "destroyed target called"; }
  };
  button->gameObject()->AddComponent<Destroyer>();
  es.Press(0, {200, 150});
  // Moves 40, past the threshold, so the search for a drag handler also runs after the object is
  // gone.
  es.Move(0, {200, 190});
  es.Release(0, {200, 190});
  EXPECT_FALSE(es.IsPointerDown(0));
}

}  // namespace
}  // namespace skald::engine
