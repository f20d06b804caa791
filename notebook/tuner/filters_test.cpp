// The entry-field filters: what a field keeps of typed and pasted text.
#include "testsupport/notebook_kit.h"

namespace {

// One row of the filter table. For typed input, each refused key costs one box and the other
// characters stay; a paste is taken or refused whole, so it costs one box at most and then keeps
// nothing.
struct FilterCase {
  const char* name;
  GwProc filter;
  bool paste;
  const char* input;
  const char* kept;
  // Also the number of OK answers queued before the input; with 0, title is not used.
  int boxes;          // refusals shown
  const char* title;  // their title
};

}  // namespace

TEST_F(NotebookTest, EntryFieldFiltersKeepOnlyWhatTheyAllow) {
  // Typing "c:\a.b c/d" into the directory filter loses the dot, the blank and the slash: three
  // boxes, and "c:\abcd" stays. The address filter judges single characters, not the form of an
  // address, so "10.0.x.1" loses only its x and leaves "10.0..1".
  const FilterCase cases[] = {
      {"no space: typed blank refused", check_no_space_proc, false, "a b", "ab", 1,
       "ENTRY FIELD ERROR"},
      {"no space: other characters", check_no_space_proc, false, "a.b-c_9", "a.b-c_9", 0, ""},
      {"no space: pasted blank refused whole", check_no_space_proc, true, "a b", "", 1,
       "ENTRY FIELD ERROR"},
      {"no space: paste without blank", check_no_space_proc, true, "host.example", "host.example",
       0, ""},
      {"directory: refused characters", check_directory_field_proc, false, "c:\\a.b c/d",
       "c:\\abcd", 3, "DIRECTORY ERROR"},
      {"directory: every refused one", check_directory_field_proc, false, "\"[]*|<>+=;,?", "", 12,
       "DIRECTORY ERROR"},
      {"directory: pasted", check_directory_field_proc, true, "C:\\TCPIP", "C:\\TCPIP", 0, ""},
      {"number", check_number_field_proc, false, "1a2.3", "123", 2, "NUMBER ERROR"},
      {"address", check_address_field_proc, false, "10.0.x.1", "10.0..1", 1, "ADDRESS ERROR"},
      {"address: pasted letters", check_address_field_proc, true, "10.0.0.a", "", 1,
       "ADDRESS ERROR"},
      {"text", check_text_field_proc, false, "ab-9_Z", "ab9Z", 2, "TEXT ERROR"},
  };
  const GwAnchor anchor = gw_initialize();
  ASSERT_NE(anchor, 0u);
  const GwQueue queue = gw_create_queue(anchor, 30);
  for (const FilterCase& c : cases) {
    SCOPED_TRACE(c.name);
    gw_record_clear();
    // The field's own procedure is saved only once, so clearing it makes each case save it afresh
    // from its own new field.
    prevWindowProc = nullptr;
    const GwWindow page = gw_load_dialog(GW_DESKTOP, GW_DESKTOP, nullptr, 0, DLG_HOSTNAME);
    ASSERT_NE(page, 0u);
    const GwWindow field = gw_item(page, ID_HOST_FIELD);
    ASSERT_TRUE(cfg_subclass_field(field, c.filter));
    // Answers must be queued before the input, since the boxes come up while the keys are handled.
    for (int i = 0; i < c.boxes; ++i) gw_script_answer(c.title, GW_ID_OK);
    if (c.paste) gw_user_paste(field, c.input);
    else gw_user_type(field, c.input);
    EXPECT_EQ(gw_get_text(field), c.kept);
    const GwRecord rec = gw_record();
    // The box count catches a surplus refusal, the pending count an answer that no box took up.
    EXPECT_EQ(rec.boxes.size(), static_cast<size_t>(c.boxes));
    EXPECT_EQ(gw_script_pending(), 0u);
    // A failed expectation does not end the loop, so leftover answers must not reach the next
    // case.
    gw_script_clear();
    gw_destroy_window(page);
  }
  gw_destroy_queue(queue);
  gw_terminate(anchor);
}

TEST_F(NotebookTest, BaseDirectoryCheckPostsWhatIsWrong) {
  const GwAnchor anchor = gw_initialize();
  const GwQueue queue = gw_create_queue(anchor, 30);
  const GwWindow w = gw_load_dialog(GW_DESKTOP, GW_DESKTOP, nullptr, 0, DLG_HOSTNAME);
  ASSERT_NE(w, 0u);
  struct Case {
    const char* path;
    bool valid;
    // 0 stands for no message at all, as expected for a valid path.
    uint32_t posted;
  } cases[] = {
      {"C:\\TCPIP", true, 0},
      {"c:\\tcpip\\", true, 0},
      {"A:\\TCPIP", false, CFG_MSG_NOT_A_DIRECTORY},
      {"C:\\MISSING", false, CFG_MSG_NOT_A_DIRECTORY},
      {"C:\\TCPIP\\ETC", false, CFG_MSG_NOT_A_PRODUCT_DIRECTORY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(valid_tcpip_directory(w, c.path), c.valid);
    GwMessage m{};
    // The verdict is posted, so it has to be fetched from the queue after the call returns.
    const bool got = gw_peek_message(anchor, &m, true);
    EXPECT_EQ(got, c.posted != 0);
    if (got) {
      EXPECT_EQ(m.msg, c.posted);
    }
  }
  gw_destroy_window(w);
  gw_destroy_queue(queue);
  gw_terminate(anchor);
}
